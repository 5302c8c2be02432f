#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints the runs as the console reporter does and keeps each run's mean wall time per
// iteration in milliseconds, and its counters, by benchmark name, for a summary line after the
// runs. With repetitions, a benchmark's name holds the median of its repetitions.
class RunTimes : public benchmark::ConsoleReporter {
public:
    explicit RunTimes(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // The run's time in ms; -1 when no run of that name finished.
    double ms(const std::string& name) const;
    // The time of the first run (by name) whose name starts with `prefix`; -1 when none.
    double firstMs(const std::string& prefix) const;
    // The longest time of the runs whose names start with `prefix`; -1 when none.
    double maxMs(const std::string& prefix) const;
    // A counter of the run; -1 when there is none.
    double counter(const std::string& name, const std::string& counterName) const;

private:
    std::map<std::string, double> _ms;
    std::map<std::string, std::map<std::string, double>> _counters;
};

// The p-quantile (0 < p ≤ 1) of `values` by the nearest-rank rule; 0 for no values.
double percentile(std::vector<double> values, double p);
