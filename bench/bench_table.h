// bench_table.h - the rows a benchmark prints for scripts/bench.sh, and the statistics in them.
#pragma once

#include <string>
#include <vector>

namespace bench {

// One row: "figure | value | target".
void PrintRow(const std::string& figure, const std::string& value, const std::string& target);

// The q-quantile (0 to 1) of the samples, by the nearest rank; 0 for no samples.
double Quantile(std::vector<double> samples, double q);

std::string Format(const char* format, double value);

}  // namespace bench
