#include "calc/office_thread.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <cppuhelper/implbase1.hxx>

namespace quillet::calc {

namespace {

namespace css = ::com::sun::star;

// Shared by the waiting thread and the callback: the callback may still
// come after the wait gave up, and must then do nothing.
struct Rendezvous {
    enum class Stage { Waiting, Running, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Waiting;
    std::function<void()> work;
    std::exception_ptr failure;
};

class Callback : public cppu::WeakImplHelper1<css::awt::XCallback> {
public:
    explicit Callback(std::shared_ptr<Rendezvous> rendezvous)
        : m_rendezvous(std::move(rendezvous)) {}

    void SAL_CALL notify(const css::uno::Any&) override {
        Rendezvous& r = *m_rendezvous;
        {
            std::lock_guard lock(r.mutex);
            if (r.stage != Rendezvous::Stage::Waiting)
                return;
            r.stage = Rendezvous::Stage::Running;
        }
        std::exception_ptr failure;
        try {
            r.work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(r.mutex);
        r.failure = failure;
        r.stage = Rendezvous::Stage::Done;
        r.changed.notify_all();
    }

private:
    std::shared_ptr<Rendezvous> m_rendezvous;
};

} // namespace

void onOfficeMainThread(const css::uno::Reference<css::uno::XComponentContext>& context,
                        const std::function<void()>& work, std::chrono::milliseconds timeout) {
    auto rendezvous = std::make_shared<Rendezvous>();
    rendezvous->work = work;
    css::awt::AsyncCallback::create(context)->addCallback(new Callback(rendezvous),
                                                          css::uno::Any());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(rendezvous->mutex);
    const auto settled = [&] {
        return rendezvous->stage != Rendezvous::Stage::Waiting;
    };
    while (!rendezvous->changed.wait_for(lock, std::chrono::milliseconds(250), settled)) {
        bool gone = std::chrono::steady_clock::now() > deadline;
        if (!gone) {
            // An office that went away never calls back: a call of no
            // consequence finds out (it needs no lock of the office's).
            lock.unlock();
            try {
                context->getServiceManager();
            } catch (const css::uno::RuntimeException&) {
                gone = true;
            }
            lock.lock();
        }
        if (gone && !settled()) {
            rendezvous->stage = Rendezvous::Stage::Abandoned;
            rendezvous->work = nullptr;
            throw css::uno::RuntimeException(
                "LibreOffice's main thread did not take our call (it is busy, ending or gone)");
        }
    }
    // Begun: what it touches is the caller's until it ends.
    rendezvous->changed.wait(lock, [&] { return rendezvous->stage == Rendezvous::Stage::Done; });
    if (rendezvous->failure)
        std::rethrow_exception(rendezvous->failure);
}

} // namespace quillet::calc
