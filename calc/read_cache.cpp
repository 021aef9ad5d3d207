#include "calc/read_cache.h"

#include <com/sun/star/util/XModifyBroadcaster.hpp>
#include <cppuhelper/implbase1.hxx>

namespace quillet::calc {

namespace {

thread_local int t_ownCalls = 0;

class StaleOnChange final : public cppu::WeakImplHelper1<css::util::XModifyListener> {
public:
    explicit StaleOnChange(std::shared_ptr<std::atomic<bool>> stale) : m_stale(std::move(stale)) {}

    void SAL_CALL modified(const css::lang::EventObject&) override {
        // Calc tells every change, also of a document already modified, and
        // tells the adapter's own writes on the thread that made them.
        if (!ReadCache::OwnCall::active())
            m_stale->store(true);
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

private:
    std::shared_ptr<std::atomic<bool>> m_stale;
};

} // namespace

ReadCache::OwnCall::OwnCall() {
    ++t_ownCalls;
}

ReadCache::OwnCall::~OwnCall() {
    --t_ownCalls;
}

bool ReadCache::OwnCall::active() {
    return t_ownCalls > 0;
}

ReadCache::ReadCache()
    : m_stale(std::make_shared<std::atomic<bool>>(false)), m_listener(new StaleOnChange(m_stale)) {
}

ReadCache::~ReadCache() = default;

void ReadCache::watch(const css::uno::Reference<css::frame::XModel>& model) {
    css::uno::Reference<css::util::XModifyBroadcaster>(model, css::uno::UNO_QUERY_THROW)
        ->addModifyListener(m_listener);
}

void ReadCache::unwatch(const css::uno::Reference<css::frame::XModel>& model) noexcept {
    try {
        css::uno::Reference<css::util::XModifyBroadcaster>(model, css::uno::UNO_QUERY_THROW)
            ->removeModifyListener(m_listener);
    } catch (...) {
        // Closed, or its office gone: it tells nothing more anyway.
    }
}

std::uint64_t ReadCache::othersChanges() {
    if (m_stale->exchange(false)) {
        m_cells.clear();
        ++m_othersChanges;
    }
    return m_othersChanges;
}

std::optional<std::u16string> ReadCache::find(const Worksheet* sheet, int row, int column) {
    othersChanges();
    const auto it = m_cells.find({sheet, row, column});
    if (it == m_cells.end())
        return std::nullopt;
    return it->second;
}

void ReadCache::put(const Worksheet* sheet, int row, int column, std::u16string text) {
    m_cells[{sheet, row, column}] = std::move(text);
}

void ReadCache::drop(const Worksheet* sheet, int row, int column) {
    m_cells.erase({sheet, row, column});
}

void ReadCache::dropSheet(const Worksheet* sheet) {
    std::erase_if(m_cells, [&](const auto& entry) { return std::get<0>(entry.first) == sheet; });
}

} // namespace quillet::calc
