// bench_table.h - the rows a benchmark prints for scripts/bench.sh, and the statistics in them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Rows go to the standard output the program was started with. A module under test may print
// to standard output too; from construction on, that goes to /dev/null instead, so that it
// cannot mix with the rows.
class RowPrinter {
 public:
  RowPrinter();
  ~RowPrinter();
  RowPrinter(const RowPrinter&) = delete;
  RowPrinter& operator=(const RowPrinter&) = delete;

  // One row: "figure | value | target".
  void Row(const std::string& figure, const std::string& value, const std::string& target);
  // One row with a target that is checked: "figure | value | target | met" (or "NOT met").
  void Row(const std::string& figure, const std::string& value, const std::string& target,
           bool met);

 private:
  FILE* rows_ = nullptr;
};

// The q-quantile (0 to 1) of the samples, by the nearest rank; 0 for no samples.
double Quantile(std::vector<double> samples, double q);

std::string Format(const char* format, double value);

}  // namespace bench
