// The range run: every chosen cell in turn, converted in the mode's step
// order, with a yield after the visibility check of every cell.

#include <array>
#include <limits>

#include "driver/driver_support.h"
#include "engine/text.h"
#include "host/error.h"
#include "host/range.h"
#include "host/worksheet_function.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

namespace {

enum class Step {
    Visible,
    Yield,
    ColourStep,
    Count,
    Status,
    Convert,
    Percentage,
    Elapsed,
    WidthBar
};

using StepOrder = std::array<Step, 8>;

constexpr StepOrder stepOrder(CaseMode mode) {
    using enum Step;
    switch (mode) {
    case CaseMode::Uppercase:
        return {Visible, Yield, ColourStep, Count, Status, Convert, Percentage, Elapsed};
    case CaseMode::ProperCase:
        return {Visible, Yield, Status, Convert, Count, Percentage, ColourStep, Elapsed};
    case CaseMode::Lowercase:
        return {Count, Visible, Yield, Status, Convert, WidthBar, Percentage, Elapsed};
    case CaseMode::SentenceCase:
        break;
    }
    return {Count, Visible, Yield, WidthBar, Percentage, Status, Convert, Elapsed};
}

std::int32_t totalOf(const ComPtr<host::Range>& cells) {
    const std::int64_t count = cells->Cells()->Count();
    if (count > std::numeric_limits<std::int32_t>::max())
        throw host::Error(host::kOverflow, host::text::kOverflow);
    return static_cast<std::int32_t>(count);
}

// In a formula cell, the character after the first double quote is made
// upper case: sentence rules lower-cased the start of the quoted text.
void quoteFixUp(host::Application& app, host::Range& cell) {
    const std::u16string g = cell.Formula();
    // A formula without a quote has nothing to fix, and the host's Find
    // would fail on it.
    if (g.find(u'"') == std::u16string::npos)
        return;
    const ComPtr<host::WorksheetFunction> functions = app.WorksheetFunction();
    const double p = functions->Find(u"\"", g, 1);
    const std::u16string c = engine::upper(engine::charat(g, static_cast<std::int64_t>(p) + 1));
    cell.setFormula(functions->Replace(g, p + 1, 1, c));
}

// A text that would be typed as something else reads with a leading
// apostrophe (host/range.h). The apostrophe is no part of the text: the
// conversion takes what follows it, and the apostrophe stays in front so
// the cell stays text.
std::u16string convertFormulaText(Form1& form, CaseMode mode, std::u16string_view f) {
    if (!f.empty() && f.front() == u'\'')
        return u'\'' +
               driver::convertText(form, mode, f.substr(1), driver::SentenceInput::LowerFirst);
    return driver::convertText(form, mode, f, driver::SentenceInput::LowerFirst);
}

} // namespace

Form1::RunEnd Form1::rangeRun(CaseMode mode, const ComPtr<host::Range>& cells) {
    const ComPtr<Form1> self(this);
    const std::int32_t total = totalOf(cells);
    std::int32_t visited = 0;
    std::int16_t colourIndex = 0;

    if (mode == CaseMode::SentenceCase) {
        widthBar(0, total);
        barFill();
    }
    startClock(mode);
    // Input that came before the run is seen at its first yield.
    toolkit::askSystemAtNextYield();

    for (const ComPtr<host::Range>& cell : host::cells(cells)) {
        for (const Step step : stepOrder(mode)) {
            switch (step) {
            case Step::Visible:
                if (!m_form.visible())
                    return RunEnd::Stopped;
                break;
            case Step::Yield:
                toolkit::doEvents();
                // Closed during the yield: the cell in hand is dropped, since
                // what is left of its turn needs the closed window.
                if (!m_form.visible())
                    return RunEnd::Stopped;
                break;
            case Step::ColourStep:
                colourStep(visited, total, colourIndex);
                break;
            case Step::Count:
                ++visited;
                break;
            case Step::Status:
                statusLine(mode, cell);
                break;
            case Step::Convert: {
                const std::u16string f = cell->Formula();
                cell->setFormula(convertFormulaText(*this, mode, f));
                if (mode == CaseMode::SentenceCase && cell->HasFormula())
                    quoteFixUp(*driver::requireApplication(*this), *cell);
                break;
            }
            case Step::Percentage:
                percentage(visited, total);
                break;
            case Step::Elapsed:
                elapsedTime(mode);
                break;
            case Step::WidthBar:
                widthBar(visited, total);
                break;
            }
        }
    }

    if (mode == CaseMode::Uppercase && visited < 10)
        barFill();
    clearStatus();
    mirrorActiveCell();
    driver::putBackRunSettings(*driver::requireApplication(*this));
    return RunEnd::Finished;
}

} // namespace quillet::dialog
