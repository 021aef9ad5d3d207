#include "calc/extension_link.h"

#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>

#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <cppuhelper/implbase1.hxx>

#include "calc/extension/extension_names.h"
#include "calc/menu.h"
#include "calc/uno_text.h"

namespace quillet::calc {

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;

constexpr bool sameScheme() {
    const std::string_view theirs = extension::kScheme;
    if (theirs.size() != kCommandScheme.size())
        return false;
    for (std::size_t i = 0; i < theirs.size(); ++i)
        if (char16_t(theirs[i]) != kCommandScheme[i])
            return false;
    return true;
}
static_assert(sameScheme(), "the extension's handler owns our host's command scheme");

} // namespace

struct ExtensionLink::State {
    std::mutex mutex;
    bool open = true;
    HostThread::Poster toQt;
    Click click;
};

namespace {

class Forwarder : public cppu::WeakImplHelper1<css::frame::XDispatch> {
public:
    explicit Forwarder(std::weak_ptr<ExtensionLink::State> state) : m_state(std::move(state)) {}

    void SAL_CALL dispatch(const css::util::URL& url,
                           const Sequence<css::beans::PropertyValue>& arguments) override {
        Reference<css::frame::XFrame> frame;
        for (const css::beans::PropertyValue& argument : arguments)
            if (argument.Name == "Frame")
                argument.Value >>= frame;
        const auto state = m_state.lock();
        if (!state)
            return;
        HostThread::Poster toQt;
        {
            const std::lock_guard lock(state->mutex);
            if (!state->open)
                return;
            toQt = state->toQt;
        }
        toQt.post([weak = m_state, command = u16(url.Complete), frame] {
            const auto live = weak.lock();
            if (!live)
                return;
            ExtensionLink::Click click;
            {
                const std::lock_guard lock(live->mutex);
                if (!live->open)
                    return;
                click = live->click;
            }
            click(command, frame);
        });
    }
    // The extension answers Calc's status requests itself.
    void SAL_CALL addStatusListener(const Reference<css::frame::XStatusListener>&,
                                    const css::util::URL&) override {}
    void SAL_CALL removeStatusListener(const Reference<css::frame::XStatusListener>&,
                                       const css::util::URL&) override {}

private:
    std::weak_ptr<ExtensionLink::State> m_state;
};

void tellExtension(const Reference<css::uno::XComponentContext>& context,
                   std::initializer_list<Any> arguments) {
    const Sequence<Any> what(arguments.begin(), sal_Int32(arguments.size()));
    const Reference<css::lang::XInitialization> link(
        context->getServiceManager()->createInstanceWithContext(
            rtl::OUString::createFromAscii(extension::kHostLink), context),
        css::uno::UNO_QUERY_THROW);
    link->initialize(what);
}

} // namespace

ExtensionLink::ExtensionLink() : m_state(std::make_shared<State>()) {
}

ExtensionLink::~ExtensionLink() {
    const std::lock_guard lock(m_state->mutex);
    m_state->open = false;
}

void ExtensionLink::answer(const Reference<css::uno::XComponentContext>& context,
                           HostThread::Poster toQt, Click click) {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->toQt = std::move(toQt);
        m_state->click = std::move(click);
        m_state->open = true;
    }
    try {
        const Reference<css::frame::XDispatch> forwarder(new Forwarder(m_state));
        tellExtension(context, {Any(forwarder)});
    } catch (const css::uno::Exception&) {
        rethrowOfficeFailure();
    }
    m_context = context;
}

void ExtensionLink::decline(const std::u16string& why) noexcept {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = false;
    }
    if (m_context.is())
        decline(m_context, why);
}

void ExtensionLink::decline(const Reference<css::uno::XComponentContext>& context,
                            const std::u16string& why) noexcept {
    try {
        tellExtension(context, {Any(), Any(ou(why))});
    } catch (const css::uno::Exception&) {
        // The office went: nobody is left to click.
    }
}

} // namespace quillet::calc
