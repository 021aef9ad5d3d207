#include "calc/menu.h"

#include <algorithm>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexContainer.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/ui/ItemStyle.hpp>
#include <com/sun/star/ui/ItemType.hpp>
#include <com/sun/star/ui/XModuleUIConfigurationManager2.hpp>
#include <com/sun/star/ui/XUIConfigurationPersistence.hpp>
#include <com/sun/star/ui/theModuleUIConfigurationManagerSupplier.hpp>

#include "calc/office_thread.h"
#include "calc/uno_text.h"
#include "host/error.h"
#include "platform/com/guid.h"
#include "platform/text/utf8.h"

namespace quillet::calc {

using css::beans::PropertyValue;
using css::container::XIndexAccess;
using css::container::XIndexContainer;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

constexpr char16_t kMenuBar[] = u"private:resource/menubar/menubar";
constexpr char16_t kFormatMenu[] = u".uno:FormatMenu";
constexpr char16_t kCalcModule[] = u"com.sun.star.sheet.SpreadsheetDocument";
constexpr std::u16string_view kButtonPath = u"button";

// Tested on one byte of UTF-8 at a time. The ranges are spelt out so that the locale has no say; a
// byte of a non-ASCII character matches none of them and gets escaped.
bool unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Works on the UTF-8 bytes, so a character outside ASCII becomes several escapes: é is C3 A9 and
// gives %C3%A9. A & or = inside a value is escaped too, which lets parseCommandUrl split on the
// bare ones.
std::u16string percentEncoded(std::u16string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (char c : text::toUtf8(value)) {
        if (unreserved(c)) {
            out.push_back(char16_t(c));
            continue;
        }
        // Where char is signed, a byte above 7F is negative, and without the cast its shifted
        // value would index before kHex.
        const auto byte = static_cast<unsigned char>(c);
        out += {u'%', char16_t(kHex[byte >> 4]), char16_t(kHex[byte & 15])};
    }
    return out;
}

// Gathers the bytes first and decodes them together at the end, since one character may be spread
// over several escapes. out is written only on success.
bool percentDecoded(std::u16string_view value, std::u16string& out) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != u'%') {
            if (value[i] > 0x7F)
                return false;
            bytes.push_back(char(value[i]));
            continue;
        }
        // Both digits must be there: for %41 alone i is 0 and the size 3, so it passes, while %4
        // has size 2 and is refused.
        if (i + 2 >= value.size())
            return false;
        const int high = com::detail::hexDigit(value[i + 1]);
        const int low = com::detail::hexDigit(value[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // For %3C this is 3 * 16 + 12 = 60, the character <.
        bytes.push_back(char(high * 16 + low));
        i += 2;
    }
    auto decoded = text::fromUtf8(bytes);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

PropertyValue property(const char16_t* name, Any value) {
    return PropertyValue(ou(name), -1, std::move(value), css::beans::PropertyState_DIRECT_VALUE);
}

// No ItemDescriptorContainer is given, so the item has no submenu.
Sequence<PropertyValue> itemOf(const MenuEntry& entry) {
    const sal_Int16 style = entry.captionOnly ? css::ui::ItemStyle::TEXT : 0;
    const PropertyValue fields[] = {
        property(u"CommandURL", Any(ou(entry.url))), property(u"Label", Any(ou(entry.label))),
        property(u"Type", Any(css::ui::ItemType::DEFAULT)), property(u"Style", Any(style)),
        property(u"HelpURL", Any(rtl::OUString()))};
    return Sequence<PropertyValue>(fields, std::size(fields));
}

// One menu item's fields (missing ones read empty).
struct Item {
    rtl::OUString url;
    rtl::OUString label;
    sal_Int16 type = 0;
    sal_Int16 style = 0;
    Reference<XIndexAccess> submenu;
};

// A template, so that it takes both the XIndexAccess that is only read and the XIndexContainer
// being edited. An extraction whose type does not fit leaves its target alone, so the field keeps
// Item's default.
template <typename Menu> Item itemAt(const Reference<Menu>& menu, sal_Int32 index) {
    Sequence<PropertyValue> props;
    menu->getByIndex(index) >>= props;
    Item item;
    for (const PropertyValue& p : props) {
        if (p.Name == "CommandURL")
            p.Value >>= item.url;
        else if (p.Name == "Label")
            p.Value >>= item.label;
        else if (p.Name == "Type")
            p.Value >>= item.type;
        else if (p.Name == "Style")
            p.Value >>= item.style;
        else if (p.Name == "ItemDescriptorContainer")
            p.Value >>= item.submenu;
    }
    return item;
}

// Reduces the style to its TEXT bit, the one itemOf writes, so an entry read back compares equal
// to the one that was added.
MenuEntry entryOf(const Item& item) {
    return {u16(item.url), u16(item.label), (item.style & css::ui::ItemStyle::TEXT) != 0};
}

// The style is left out on purpose of the match: an entry is found by URL and label even if
// captionOnly differs.
bool sameEntry(const Item& item, const MenuEntry& entry) {
    return u16(item.url) == entry.url && u16(item.label) == entry.label;
}

// Menus compared as a person sees them: commands, labels, types, styles.
bool sameMenu(const Reference<XIndexAccess>& a, const Reference<XIndexAccess>& b) {
    // Two absent submenus are equal, one absent is a difference. This is also where the recursion
    // over submenus ends.
    if (!a.is() || !b.is())
        return !a.is() && !b.is();
    const sal_Int32 count = a->getCount();
    if (count != b->getCount())
        return false;
    for (sal_Int32 i = 0; i < count; ++i) {
        const Item x = itemAt(a, i), y = itemAt(b, i);
        if (x.url != y.url || x.label != y.label || x.type != y.type || x.style != y.style ||
            !sameMenu(x.submenu, y.submenu))
            return false;
    }
    return true;
}

// Looks for the command URL because the label changes with the language of the user interface. The
// exception is a UNO one, so callers handle it like a failure of the office itself.
Reference<XIndexAccess> formatMenuOf(const Reference<XIndexAccess>& menuBar) {
    for (sal_Int32 i = 0, n = menuBar->getCount(); i < n; ++i)
        if (const Item item = itemAt(menuBar, i); u16(item.url) == kFormatMenu && item.submenu.is())
            return item.submenu;
    throw css::uno::RuntimeException(ou(u"Calc's menu bar has no Format menu"));
}

sal_Int32 indexOf(const Reference<XIndexContainer>& menu, const MenuEntry& entry) {
    for (sal_Int32 i = 0, n = menu->getCount(); i < n; ++i)
        if (sameEntry(itemAt(menu, i), entry))
            return i;
    return -1;
}

} // namespace

std::u16string commandUrl(const ButtonCommand& command) {
    return std::u16string(kCommandScheme) + std::u16string(kButtonPath) + u"?tag=" +
           percentEncoded(command.tag) + u"&parameter=" + percentEncoded(command.parameter) +
           u"&onaction=" + percentEncoded(command.onAction);
}

bool isOurCommand(std::u16string_view url) {
    return url.starts_with(kCommandScheme);
}

// Fields may come in any order; one left out stays empty and a repeated one takes its last value.
// command is assigned only at the end, so it is unchanged when the result is false.
bool parseCommandUrl(std::u16string_view url, ButtonCommand& command) {
    if (!isOurCommand(url))
        return false;
    url.remove_prefix(kCommandScheme.size());
    // The path must end at the question mark: "buttons?tag=x" starts with the right word but has
    // an s where the ? belongs.
    if (!url.starts_with(kButtonPath) || url.substr(kButtonPath.size(), 1) != u"?")
        return false;
    url.remove_prefix(kButtonPath.size() + 1);
    ButtonCommand parsed;
    while (!url.empty()) {
        // Without a further & the field runs to the end. In "tag=a&parameter=b" the & is at 5, so
        // the field is "tag=a" and six characters go, the & included; the second min keeps the
        // last field from removing one too many.
        const auto end = std::min(url.find(u'&'), url.size());
        const std::u16string_view field = url.substr(0, end);
        url.remove_prefix(std::min(end + 1, url.size()));
        const auto equals = field.find(u'=');
        if (equals == std::u16string_view::npos)
            return false;
        const std::u16string_view name = field.substr(0, equals);
        std::u16string* target = name == u"tag"         ? &parsed.tag
                                 : name == u"parameter" ? &parsed.parameter
                                 : name == u"onaction"  ? &parsed.onAction
                                                        : nullptr;
        if (!target || !percentDecoded(field.substr(equals + 1), *target))
            return false;
    }
    command = std::move(parsed);
    return true;
}

std::u16string menuLabel(std::u16string_view caption) {
    std::u16string label;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char16_t c = caption[i];
        // An & at the very end has no letter to mark and is copied as it is. "&&&X" gives "&~X":
        // the first two make a literal &, the third marks the X.
        if (c == u'&' && i + 1 < caption.size()) {
            label.push_back(caption[i + 1] == u'&' ? u'&' : u'~');
            if (caption[i + 1] == u'&')
                ++i;
        } else if (c == u'~') {
            label += u"~~";
        } else {
            label.push_back(c);
        }
    }
    return label;
}

FormatMenu::FormatMenu(const Reference<css::uno::XComponentContext>& context) {
    // The supplier builds a module's manager holding a lock of its own, and
    // then wants the office's: on one of the office's worker threads that
    // deadlocks with a first Calc window being built.
    onOfficeMainThread(context, [&] {
        m_manager = css::ui::theModuleUIConfigurationManagerSupplier::get(context)
                        ->getUIConfigurationManager(ou(kCalcModule));
    });
}

// The true asks for a writable copy, and the callback changes the Format menu inside it, so
// nothing shows until replaceSettings. A callback that returns false leaves both the windows and
// the profile untouched. The store must come last, as it saves what the manager holds by then.
template <typename Edit> void FormatMenu::edit(Edit&& change) {
    const Reference<XIndexAccess> menuBar = m_manager->getSettings(ou(kMenuBar), true);
    if (!change(Reference<XIndexContainer>(formatMenuOf(menuBar), UNO_QUERY_THROW)))
        return;
    m_manager->replaceSettings(ou(kMenuBar), menuBar);
    Reference<css::ui::XUIConfigurationPersistence>(m_manager, UNO_QUERY_THROW)->store();
}

// Does not look for an equal entry first, so the same button can stand in the menu twice; replace
// and remove then act on one of them.
void FormatMenu::append(const MenuEntry& entry) {
    edit([&](const Reference<XIndexContainer>& menu) {
        menu->insertByIndex(menu->getCount(), Any(itemOf(entry)));
        return true;
    });
}

void FormatMenu::replace(const MenuEntry& old, const MenuEntry& now) {
    edit([&](const Reference<XIndexContainer>& menu) {
        if (const sal_Int32 at = indexOf(menu, old); at >= 0)
            menu->replaceByIndex(at, Any(itemOf(now)));
        else
            menu->insertByIndex(menu->getCount(), Any(itemOf(now)));
        return true;
    });
}

bool FormatMenu::remove(const MenuEntry& entry) {
    bool removed = false;
    edit([&](const Reference<XIndexContainer>& menu) {
        if (const sal_Int32 at = indexOf(menu, entry); at >= 0) {
            menu->removeByIndex(at);
            removed = true;
        }
        return removed;
    });
    // ours() reads the menu afresh, after the edit was written, so it no longer counts the removed
    // entry.
    if (removed && ours().empty())
        dropCopyIfCalcsOwn();
    return removed;
}

// Each element of keep spares one entry. With keep holding A once and A twice in the menu, the
// lower one is met first and stays, and the upper one goes. The comparison includes captionOnly,
// so an entry with the right URL and label but another style goes too.
void FormatMenu::removeOursExcept(const std::vector<MenuEntry>& keep) {
    bool left = false;
    edit([&](const Reference<XIndexContainer>& menu) {
        std::vector<MenuEntry> kept = keep;
        bool changed = false;
        // Backwards, because removing an item shifts those after it, which have been visited
        // already.
        for (sal_Int32 i = menu->getCount() - 1; i >= 0; --i) {
            const Item item = itemAt(menu, i);
            if (!isOurCommand(u16(item.url)))
                continue;
            if (auto k = std::find(kept.begin(), kept.end(), entryOf(item)); k != kept.end()) {
                kept.erase(k);
                left = true;
                continue;
            }
            menu->removeByIndex(i);
            changed = true;
        }
        return changed;
    });
    if (!left)
        dropCopyIfCalcsOwn();
}

// Acts only when the profile really holds a copy and that copy equals the default; a menu bar the
// person has customised differs from it and is kept.
void FormatMenu::dropCopyIfCalcsOwn() {
    const Reference<css::ui::XModuleUIConfigurationManager2> module(m_manager, UNO_QUERY);
    if (module.is() && !module->isDefaultSettings(ou(kMenuBar)) &&
        sameMenu(module->getSettings(ou(kMenuBar), false),
                 module->getDefaultSettings(ou(kMenuBar)))) {
        module->removeSettings(ou(kMenuBar));
        Reference<css::ui::XUIConfigurationPersistence>(m_manager, UNO_QUERY_THROW)->store();
    }
}

std::vector<MenuEntry> FormatMenu::ours() {
    const Reference<XIndexAccess> menu = formatMenuOf(m_manager->getSettings(ou(kMenuBar), false));
    std::vector<MenuEntry> found;
    for (sal_Int32 i = 0, n = menu->getCount(); i < n; ++i)
        if (const Item item = itemAt(menu, i); isOurCommand(u16(item.url)))
            found.push_back(entryOf(item));
    return found;
}

// Must be called from inside a catch block, since the bare throw needs an exception in flight.
// DisposedException is itself a UNO exception and so has to be caught first. An exception that is
// not a UNO one passes through unchanged.
void rethrowOfficeFailure() {
    try {
        throw;
    } catch (const css::lang::DisposedException&) {
        throw host::Error(host::kObjectDeleted, host::text::kObjectDeleted);
    } catch (const css::uno::Exception& e) {
        // The pipe's end of an office that went away.
        if (e.Message.indexOf("URP bridge") >= 0)
            throw host::Error(host::kObjectDeleted, host::text::kObjectDeleted);
        throw host::Error(host::kFailed, u16(e.Message));
    }
}

void removeOurMenuEntries(const Reference<css::uno::XComponentContext>& context) {
    try {
        FormatMenu(context).removeOursExcept({});
    } catch (const css::uno::Exception&) {
        rethrowOfficeFailure();
    }
}

} // namespace quillet::calc
