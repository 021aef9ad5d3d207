#pragma once

// The host's formula text of cells read ahead, so that a run's reads of the
// cells it was given cost nothing. A write through the adapter puts the
// written cell's new text in place (or drops it). Any other change to a
// document (a person's edit, Sort, Calc's own Undo and Redo, a paste,
// another client of the office) drops all of it: each document's modify
// broadcaster tells every change, and what it tells outside the adapter's
// own calls is not ours.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/util/XModifyListener.hpp>

#include "calc/areas.h"

namespace quillet::calc {

namespace css = ::com::sun::star;

class Worksheet;

class ReadCache {
public:
    ReadCache();
    ~ReadCache();
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;

    using Key = std::tuple<const Worksheet*, int, int>; // sheet, row, column
    std::optional<std::u16string> find(const Worksheet* sheet, int row, int column);
    void put(const Worksheet* sheet, int row, int column, std::u16string text);
    void drop(const Worksheet* sheet, int row, int column);
    void dropSheet(const Worksheet* sheet);
    void clear() { m_cells.clear(); }
    // How many times another's change was seen so far: what was read from a
    // document (its cells, a sheet's protection) holds while this stays.
    std::uint64_t othersChanges();

    // Listens to the document's changes; the listener lets go of nothing
    // when the cache goes first. Throws what the office throws.
    void watch(const css::uno::Reference<css::frame::XModel>& model);
    // The document may be gone already.
    void unwatch(const css::uno::Reference<css::frame::XModel>& model) noexcept;

    // Marks the calling thread as inside a call of the adapter to the
    // office: what the office tells on it meanwhile is the adapter's own
    // doing (UNO runs those callbacks on the waiting thread).
    class OwnCall {
    public:
        OwnCall();
        ~OwnCall();
        OwnCall(const OwnCall&) = delete;
        OwnCall& operator=(const OwnCall&) = delete;
        static bool active();
    };

private:
    // Set on whichever thread the office tells a change on; read on the
    // host thread before every look-up.
    std::shared_ptr<std::atomic<bool>> m_stale;
    css::uno::Reference<css::util::XModifyListener> m_listener;
    std::map<Key, std::u16string> m_cells;
    std::uint64_t m_othersChanges = 0;
};

} // namespace quillet::calc
