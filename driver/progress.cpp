// The progress display of a range run: status line, percentage, elapsed
// time, and the colour bar in its two forms.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "driver/driver_support.h"
#include "host/range.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

namespace {

constexpr std::int32_t kSecondsPerDay = 24 * 60 * 60;

std::int32_t timeNow() {
    return static_cast<std::int32_t>(std::nearbyint(toolkit::timeOfDay()));
}

// A short caption of bounded length built in place: the run writes these per
// cell, and a text that is mostly the one already shown should cost no
// allocation.
class CaptionText {
public:
    CaptionText& operator<<(std::u16string_view text) {
        const std::size_t n = std::min(text.size(), m_text.size() - m_size);
        std::copy_n(text.begin(), n, m_text.begin() + m_size);
        m_size += n;
        return *this;
    }
    CaptionText& operator<<(long long n) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
        for (const char* c = digits.data(); c != end && m_size < m_text.size(); ++c)
            m_text[m_size++] = static_cast<char16_t>(*c);
        return *this;
    }
    std::u16string_view view() const { return {m_text.data(), m_size}; }

private:
    std::array<char16_t, 64> m_text{};
    std::size_t m_size = 0;
};

struct ModeClock {
    std::int32_t Form1::*start;
    std::int32_t Form1::*last;
};

ModeClock clockOf(CaseMode mode) {
    switch (mode) {
    case CaseMode::Uppercase:
        return {&Form1::upperstart, &Form1::upperlast};
    case CaseMode::ProperCase:
        return {&Form1::properstart, &Form1::properlast};
    case CaseMode::Lowercase:
        return {&Form1::lowerstart, &Form1::lowerlast};
    case CaseMode::SentenceCase:
        break;
    }
    return {&Form1::sentencestart, &Form1::sentencelast};
}

// Views of known length: the line is rebuilt every cell.
std::u16string_view statusText(CaseMode mode) {
    using namespace std::string_view_literals;
    switch (mode) {
    case CaseMode::Uppercase:
        return u"UPPERCASE : WRITTING IN CELL..."sv;
    case CaseMode::ProperCase:
        return u"Proper Case : Writting In Cell "sv;
    case CaseMode::Lowercase:
        return u"lower case : writting in Cell "sv;
    case CaseMode::SentenceCase:
        break;
    }
    return u"Sentence case : Writting in cell.....  "sv;
}

void light(toolkit::Form& form, int index) {
    auto& label = driver::requireControl<toolkit::Label>(form, u"Label2", index);
    label.setBackColor(toolkit::flooredRandomColour());
    label.setVisible(true);
}

} // namespace

void Form1::startClock(CaseMode mode) {
    this->*clockOf(mode).start = timeNow();
}

void Form1::statusLine(CaseMode mode, const ComPtr<host::Range>& cell) {
    // Kept between cells so that building the line reuses its room.
    thread_local std::u16string line;
    line.assign(statusText(mode));
    line += cell->Address(true);
    driver::requireControl<toolkit::Label>(m_form, u"Label1").showText(line);
}

void Form1::percentage(std::int32_t visited, std::int32_t total) {
    // In double precision throughout: visited × 100 would overflow 32 bits
    // beyond some 21 million cells.
    const double share = static_cast<double>(visited) * 100.0 / static_cast<double>(total);
    CaptionText text;
    text << static_cast<long long>(std::nearbyint(share)) << u"%";
    driver::requireControl<toolkit::Label>(m_form, u"Label4").showText(text.view());
}

void Form1::elapsedTime(CaseMode mode) {
    const ModeClock clock = clockOf(mode);
    this->*clock.last = timeNow();
    std::int32_t seconds = this->*clock.last - this->*clock.start;
    // A run that passes midnight has started on the day before.
    if (seconds < 0)
        seconds += kSecondsPerDay;
    CaptionText text;
    text << u"Elapsed time : " << seconds << u" sec.";
    driver::requireControl<toolkit::Label>(m_form, u"Label6").showText(text.view());
}

void Form1::colourStep(std::int32_t visited, std::int32_t total, std::int16_t& colourIndex) {
    if (total <= 10)
        return;
    const auto step = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(total) / 10.0));
    if (visited % step != 0)
        return;
    const toolkit::Colour colour = toolkit::flooredRandomColour();
    if (colourIndex > 10)
        colourIndex = 0;
    auto& label = driver::requireControl<toolkit::Label>(m_form, u"Label2", colourIndex);
    label.setBackColor(colour);
    label.setVisible(true);
    ++colourIndex;
}

void Form1::barFill() {
    for (int index = 0; index <= 9; ++index)
        light(m_form, index);
}

void Form1::widthBar(std::int32_t visited, std::int32_t total) {
    const double width = static_cast<double>(framewidth) / static_cast<double>(total) * visited;
    driver::requireControl<toolkit::Frame>(m_form, u"Frame1").setWidth(static_cast<float>(width));
}

void Form1::clearStatus() {
    driver::requireControl<toolkit::Label>(m_form, u"Label1").setCaption(u"");
}

} // namespace quillet::dialog
