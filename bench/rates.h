#pragma once

// What the benchmark programs that end with `ratio NAME VALUE` lines share:
// a reporter that remembers each benchmark's rate, and the ratio line.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quillet::bench {

// Keeps the console table, without colour codes so the closing ratio lines
// stay plain text, and remembers the rate of each benchmark function: the
// first of `counters` its runs report.
class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(std::vector<std::string> counters);
    void ReportRuns(const std::vector<Run>& runs) override;
    // 0 when the function reported none of the counters.
    double rate(const std::string& function) const;

private:
    std::vector<std::string> m_counters;
    std::map<std::string, double> m_rates;
};

// Prints "ratio NAME measured/baseline"; false, printing nothing, when
// either rate is missing.
bool printRatio(const std::string& name, double measured, double baseline);

} // namespace quillet::bench
