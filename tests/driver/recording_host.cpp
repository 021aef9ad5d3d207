/*
 * Wraps a host Application so that tests can watch and break the calls a run makes while the real
 * object still does the work. One shared CallLog passes from the application wrapper to the range,
 * enumerator and worksheet function wrappers made from it, so counts and failures meet in one
 * place. A logged method reports to the log before it forwards, so an injected failure stops the
 * call before it reaches the wrapped object. Methods that forward without reporting can be neither
 * counted nor made to fail.
 */
#include "tests/driver/recording_host.h"

#include "host/command_bars.h"
#include "host/error.h"
#include "host/sheet.h"
#include "tests/support/utf.h"

namespace quillet::driver::test {

// The target is an absolute count worked out from the calls made so far: after 3 calls, a k of 1
// stores 4 and the very next call throws. Arming the same operation again replaces the earlier
// target. The name must equal the string a wrapper passes to call(), or the failure never comes.
void CallLog::failCall(std::string operation, int k) {
    m_failAt[operation] = m_calls[operation] + k;
}

void CallLog::call(const std::string& operation) {
    // The count goes up before the comparison, so the call that throws is counted too. The test is
    // for equality, so the failure comes once and later calls go through, although the entry stays
    // in the map.
    const int n = ++m_calls[operation];
    if (const auto it = m_failAt.find(operation); it != m_failAt.end() && it->second == n)
        throw host::Error(host::kFailed, u"Application-defined or object-defined error");
}

int CallLog::calls(const std::string& operation) const {
    // Looking up with find() keeps this const and adds no entry; an operation that was never
    // called gives 0.
    const auto it = m_calls.find(operation);
    return it == m_calls.end() ? 0 : it->second;
}

namespace {

using Log = std::shared_ptr<CallLog>;

// Declared ahead because the enumerator wraps ranges while the range wrapper makes enumerators.
ComPtr<host::Range> wrapRange(ComPtr<host::Range> inner, const Log& log);

class RecordingEnum final : public com::Object<host::RangeEnum> {
public:
    RecordingEnum(ComPtr<host::RangeEnum> inner, Log log)
        : m_inner(std::move(inner)), m_log(std::move(log)) {}
    ComPtr<host::Range> Next() override {
        m_log->call("RangeEnum.Next");
        // A null from the inner enumerator stays null, so a loop that stops on null still ends.
        return wrapRange(m_inner->Next(), m_log);
    }

private:
    ComPtr<host::RangeEnum> m_inner;
    Log m_log;
};

class RecordingRange final : public com::Object<host::Range> {
public:
    RecordingRange(ComPtr<host::Range> inner, Log log)
        : m_inner(std::move(inner)), m_log(std::move(log)) {}
    std::u16string typeName() override { return m_inner->typeName(); }
    ComPtr<host::Range> Cells() override {
        m_log->call("Range.Cells");
        return wrapRange(m_inner->Cells(), m_log);
    }
    std::int64_t Count() override {
        m_log->call("Range.Count");
        return m_inner->Count();
    }
    bool MergeCells() override {
        m_log->call("Range.MergeCells");
        return m_inner->MergeCells();
    }
    ComPtr<host::Range> SpecialCells(std::int32_t type) override {
        m_log->call("Range.SpecialCells");
        return wrapRange(m_inner->SpecialCells(type), m_log);
    }
    ComPtr<host::RangeEnum> NewEnum() override {
        m_log->call("Range.NewEnum");
        return com::make<RecordingEnum>(m_inner->NewEnum(), m_log);
    }
    std::u16string Address(bool external) override {
        m_log->call("Range.Address");
        return m_inner->Address(external);
    }
    std::u16string Formula() override {
        m_log->call("Range.Formula");
        return m_inner->Formula();
    }
    void setFormula(std::u16string_view text) override {
        m_log->call("Range.setFormula");
        // Name and address are read from m_inner, because this wrapper's own Address() would raise
        // the Range.Address count that tests check. An injected failure has already thrown by now
        // and leaves no entry, while a failure inside the real setFormula leaves its entry behind.
        const std::string write = quillet::test::u8(m_inner->Worksheet()->Name()) + "!" +
                                  quillet::test::u8(m_inner->Address(false)) + "=" +
                                  quillet::test::u8(text);
        m_log->writes.push_back(write);
        // The hook runs while the cell still holds its old content; if it throws, the write never
        // happens.
        if (m_log->onWrite)
            m_log->onWrite(write);
        m_inner->setFormula(text);
    }
    bool HasFormula() override {
        m_log->call("Range.HasFormula");
        return m_inner->HasFormula();
    }
    // This method and the rest of the public ones below forward without counting, so failCall has
    // no effect on them. The worksheet comes back unwrapped, so calls made on it leave no trace in
    // the log.
    std::u16string Text() override { return m_inner->Text(); }
    std::int32_t Row() override { return m_inner->Row(); }
    std::int32_t Column() override { return m_inner->Column(); }
    ComPtr<host::Worksheet> Worksheet() override { return m_inner->Worksheet(); }

private:
    ComPtr<host::Range> m_inner;
    Log m_log;
};

ComPtr<host::Range> wrapRange(ComPtr<host::Range> inner, const Log& log) {
    if (!inner)
        return nullptr;
    return com::make<RecordingRange>(std::move(inner), log);
}

class RecordingFunctions final : public com::Object<host::WorksheetFunction> {
public:
    RecordingFunctions(ComPtr<host::WorksheetFunction> inner, Log log)
        : m_inner(std::move(inner)), m_log(std::move(log)) {}
    std::u16string typeName() override { return m_inner->typeName(); }
    double Find(std::u16string_view findText, std::u16string_view withinText,
                double start) override {
        m_log->call("WorksheetFunction.Find");
        return m_inner->Find(findText, withinText, start);
    }
    std::u16string Replace(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText) override {
        m_log->call("WorksheetFunction.Replace");
        return m_inner->Replace(oldText, start, numChars, newText);
    }

private:
    ComPtr<host::WorksheetFunction> m_inner;
    Log m_log;
};

std::string flag(bool on) {
    return on ? "1" : "0";
}

class RecordingApplication final : public com::Object<host::Application> {
public:
    RecordingApplication(ComPtr<host::Application> inner, Log log)
        : m_inner(std::move(inner)), m_log(std::move(log)) {}
    std::u16string typeName() override { return m_inner->typeName(); }
    // The call is counted, but the sheet is handed out unwrapped.
    ComPtr<host::Sheet> ActiveSheet() override {
        m_log->call("Application.ActiveSheet");
        return m_inner->ActiveSheet();
    }
    ComPtr<host::Workbook> ActiveWorkbook() override { return m_inner->ActiveWorkbook(); }
    ComPtr<host::Window> ActiveWindow() override { return m_inner->ActiveWindow(); }
    ComPtr<host::Dispatch> Selection() override {
        m_log->call("Application.Selection");
        ComPtr<host::Dispatch> selection = m_inner->Selection();
        // Only a range selection gets a wrapper; a selection of another kind is returned as the
        // host gave it.
        if (ComPtr<host::Range> range = selection.as<host::Range>())
            return wrapRange(std::move(range), m_log);
        return selection;
    }
    ComPtr<host::Range> ActiveCell() override {
        m_log->call("Application.ActiveCell");
        return wrapRange(m_inner->ActiveCell(), m_log);
    }
    bool ScreenUpdating() override { return m_inner->ScreenUpdating(); }
    void setScreenUpdating(bool on) override {
        // The setting is noted before call() can throw, so an attempt that is made to fail still
        // appears in settings. This is the reverse of setFormula, where a failed attempt leaves no
        // entry.
        m_log->settings.push_back("ScreenUpdating=" + flag(on));
        m_log->call("Application.setScreenUpdating");
        m_inner->setScreenUpdating(on);
    }
    bool EnableEvents() override { return m_inner->EnableEvents(); }
    void setEnableEvents(bool on) override {
        m_log->settings.push_back("EnableEvents=" + flag(on));
        m_log->call("Application.setEnableEvents");
        m_inner->setEnableEvents(on);
    }
    std::int32_t Calculation() override { return m_inner->Calculation(); }
    void setCalculation(std::int32_t mode) override {
        m_log->settings.push_back("Calculation=" + std::to_string(mode));
        m_log->call("Application.setCalculation");
        m_inner->setCalculation(mode);
    }
    std::u16string Proper(std::u16string_view text) override {
        m_log->call("Application.Proper");
        return m_inner->Proper(text);
    }
    // Each call makes a new wrapper, yet the Find and Replace counts still add up because they
    // live in the log.
    ComPtr<host::WorksheetFunction> WorksheetFunction() override {
        m_log->call("Application.WorksheetFunction");
        return com::make<RecordingFunctions>(m_inner->WorksheetFunction(), m_log);
    }
    ComPtr<host::CommandBars> CommandBars() override { return m_inner->CommandBars(); }
    // The sink goes to the real application as the same pointer, so events don't pass through the
    // log and unadvise names the sink that was registered.
    void advise(host::ApplicationEvents* sink) override { m_inner->advise(sink); }
    void unadvise(host::ApplicationEvents* sink) noexcept override { m_inner->unadvise(sink); }

private:
    ComPtr<host::Application> m_inner;
    Log m_log;
};

} // namespace

// The caller keeps its own share of the log to arm failures and read results, and the wrappers
// keep it alive for as long as they need it.
ComPtr<host::Application> recordingApplication(ComPtr<host::Application> inner,
                                               std::shared_ptr<CallLog> log) {
    return com::make<RecordingApplication>(std::move(inner), std::move(log));
}

} // namespace quillet::driver::test
