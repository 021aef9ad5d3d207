/*
 * Remembers one rate per benchmark function as the results are printed, so that ratio lines can be
 * computed after the runs.
 */
#include "bench/rates.h"

#include <cstdio>

namespace quillet::bench {

RateReporter::RateReporter(std::vector<std::string> counters)
    : ConsoleReporter(OO_Tabular), m_counters(std::move(counters)) {
}

void RateReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregate rows such as a mean are skipped.
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        for (const std::string& counter : m_counters) {
            if (const auto found = run.counters.find(counter); found != run.counters.end()) {
                // Keyed without arguments, so a function's later run replaces its earlier rate.
                m_rates[run.run_name.function_name] = found->second.value;
                break;
            }
        }
    }
}

double RateReporter::rate(const std::string& function) const {
    const auto found = m_rates.find(function);
    return found == m_rates.end() ? 0.0 : found->second;
}

bool printRatio(const std::string& name, double measured, double baseline) {
    // The negated test also rejects NaN, along with the 0 that rate() gives for a missing
    // function.
    if (!(measured > 0 && baseline > 0))
        return false;
    std::printf("ratio %s %.3f\n", name.c_str(), measured / baseline);
    return true;
}

} // namespace quillet::bench
