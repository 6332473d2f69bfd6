// bench_table.cc - rows and statistics for the benchmarks.
#include "bench_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace bench {

RowPrinter::RowPrinter() {
  // Flush first, so that text already buffered still reaches the original output and not
  // /dev/null.
  std::fflush(stdout);
  int copy = ::dup(STDOUT_FILENO);
  if (copy >= 0) rows_ = ::fdopen(copy, "w");
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Redirected only once the copy exists; otherwise the rows would vanish into /dev/null too.
  if (rows_ != nullptr && null >= 0) ::dup2(null, STDOUT_FILENO);
  if (null >= 0) ::close(null);
  if (rows_ == nullptr) rows_ = stdout;  // no copy: rows and chatter share the stream
}

RowPrinter::~RowPrinter() {
  // Closes only the private copy; descriptor 1 stays on /dev/null afterwards.
  if (rows_ != stdout) std::fclose(rows_);
}

void RowPrinter::Row(const std::string& figure, const std::string& value,
                     const std::string& target) {
  std::fprintf(rows_, "%s | %s | %s\n", figure.c_str(), value.c_str(), target.c_str());
  // Flushed row by row, so a later crash cannot lose finished rows.
  std::fflush(rows_);
}

void RowPrinter::Row(const std::string& figure, const std::string& value,
                     const std::string& target, bool met) {
  std::fprintf(rows_, "%s | %s | %s | %s\n", figure.c_str(), value.c_str(), target.c_str(),
               met ? "met" : "NOT met");
  std::fflush(rows_);
}

double Quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  // Five samples at q 0.5 give ceil(2.5) = 3, index 2; q 0 gives rank 0, which the clamp lifts to
  // 1.
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(samples.size())));
  return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

std::string Format(const char* format, double value) {
  // The format must take exactly one double; text beyond 63 characters is cut.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace bench
