/*
 * Collects benchmark results while they are printed, so that a program can quote them afterwards.
 * Each report fills two maps keyed by benchmark name and then goes on to the console output. The
 * lookups only read those maps and give -1 for a name that was not stored, so they are useful only
 * after the runs.
 */
#include "bench/support/run_times.h"

#include <algorithm>
#include <cmath>

void RunTimes::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations <= 0)
            continue;
        // With repetitions, the median stands for the benchmark under its plain name.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median)
            continue;
        const std::string name = median ? run.run_name.str() : run.benchmark_name();
        // The adjusted time is in the run's own unit, so 2500 us becomes 2500 / 1e6 * 1e3 = 2.5
        // ms.
        _ms[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
        for (const auto& [counterName, counter] : run.counters)
            _counters[name][counterName] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

double RunTimes::ms(const std::string& name) const
{
    const auto it = _ms.find(name);
    return it == _ms.end() ? -1.0 : it->second;
}

double RunTimes::firstMs(const std::string& prefix) const
{
    // Names come in text order, so "X/10" is met before "X/5".
    for (const auto& [name, ms] : _ms) {
        if (name.rfind(prefix, 0) == 0)
            return ms;
    }
    return -1.0;
}

double RunTimes::maxMs(const std::string& prefix) const
{
    double longest = -1.0;
    for (const auto& [name, ms] : _ms) {
        if (name.rfind(prefix, 0) == 0)
            longest = std::max(longest, ms);
    }
    return longest;
}

double RunTimes::counter(const std::string& name, const std::string& counterName) const
{
    const auto run = _counters.find(name);
    if (run == _counters.end())
        return -1.0;
    const auto it = run->second.find(counterName);
    return it == run->second.end() ? -1.0 : it->second;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Five values at p = 0.5 give ceil(2.5) - 1 = 2, the third smallest.
    const auto index = std::size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}
