#pragma once

// Our entries in Calc's Format menu. They live in the Calc module's UI
// configuration (the one every spreadsheet window builds its menu bar
// from), never in a document's, which would be saved into the person's
// file. A menu item holds only a command URL, a label, a type, a style and a
// help URL, so what a button is (its tag, parameter and OnAction) travels in
// the command URL, in a scheme of our own:
//
//   vnd.quillet:button?tag=Quillet&parameter=Quillet&onaction=%21%3CQuillsheet.Connect%3E
//
// each value percent-encoded as UTF-8 (everything but letters, digits and
// -._~). Our dispatch interceptor (frame_interceptor.h) claims every URL of the
// scheme. Every change is stored into the person's profile at once, so an
// entry outlives a process that is killed: the next start removes it
// (removeOurMenuEntries).

#include <string>
#include <string_view>
#include <vector>

#include <com/sun/star/ui/XUIConfigurationManager.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace quillet::calc {

namespace css = ::com::sun::star;

inline constexpr std::u16string_view kCommandScheme = u"vnd.quillet:";

struct ButtonCommand {
    std::u16string tag;
    std::u16string parameter;
    std::u16string onAction;
    friend bool operator==(const ButtonCommand&, const ButtonCommand&) = default;
};

std::u16string commandUrl(const ButtonCommand& command);
// Whether url is of our scheme (it may still not parse).
bool isOurCommand(std::u16string_view url);
// The button a URL of ours names; false for anything else (another scheme,
// a malformed escape, an unknown field).
bool parseCommandUrl(std::u16string_view url, ButtonCommand& command);

// A caption with the host's `&` accelerator as a menu label with Calc's `~`:
// "&Quillet" → "~Quillet", "&&" → "&", a literal "~" doubled.
std::u16string menuLabel(std::u16string_view caption);

struct MenuEntry {
    std::u16string url;
    std::u16string label;
    bool captionOnly = false; // the button's caption-only style
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The Format menu (.uno:FormatMenu) of Calc's module configuration. Each
// change is one read of the menu bar's settings, the edit, a replace (every
// open Calc window updates its menu bar) and a store into the profile.
// Throws what the office throws.
class FormatMenu {
public:
    explicit FormatMenu(const css::uno::Reference<css::uno::XComponentContext>& context);

    void append(const MenuEntry& entry);
    // The first entry with old's URL and label takes now's place; appended
    // when there is none (a person removed it).
    void replace(const MenuEntry& old, const MenuEntry& now);
    // The first entry with that URL and label; false when there was none.
    // When the last of ours goes and what is left is Calc's own menu bar,
    // the profile's copy is dropped, so the person's menus follow Calc's
    // defaults again as before we came.
    bool remove(const MenuEntry& entry);
    // Every entry of our scheme except those in keep (once each); as above
    // when none is left.
    void removeOursExcept(const std::vector<MenuEntry>& keep);
    // The entries of our scheme, in menu order.
    std::vector<MenuEntry> ours();

private:
    template <typename Edit> void edit(Edit&& change);
    void dropCopyIfCalcsOwn();

    css::uno::Reference<css::ui::XUIConfigurationManager> m_manager;
};

// Turns the office's exception being handled into host::Error: a closed
// office is kObjectDeleted, anything else kFailed with the office's message.
[[noreturn]] void rethrowOfficeFailure();

// Start-up: no add-in runs yet, so every entry of our scheme in the Format
// menu was left by an earlier process that did not end cleanly. Throws
// host::Error when the office fails.
void removeOurMenuEntries(const css::uno::Reference<css::uno::XComponentContext>& context);

} // namespace quillet::calc
