// bench_table.cc - rows and statistics for the benchmarks.
#include "bench_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

void PrintRow(const std::string& figure, const std::string& value, const std::string& target) {
  std::printf("%s | %s | %s\n", figure.c_str(), value.c_str(), target.c_str());
  std::fflush(stdout);
}

double Quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(samples.size())));
  return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace bench
