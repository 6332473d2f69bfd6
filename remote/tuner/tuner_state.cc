// tuner_state.cc - the host's published record of its tuner, read and parsed.
#include "tuner_state.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <locale>
#include <sstream>

#include "lumitune.h"
#include "pipe_place.h"
#include "regular_file.h"
#include "unique_fd.h"

namespace fmremote {
namespace {

// A record is a few hundred bytes; radiotext is 64 characters at most.
constexpr size_t kMaxRecordBytes = 16384;

// The whole text has to be the number: from_chars stops at the first character that does not fit,
// so "17x" leaves at short of end and is refused. A leading blank or plus sign, an empty text and
// a value too large for Number fail too.
template <typename Number>
bool ParseWhole(std::string_view text, Number* out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty();
}

// A decimal as the host writes it (%.3f), in the C locale whatever ours is.
bool ParseDecimal(std::string_view text, double* out) {
  if (text.empty() || text.size() > 40) return false;
  std::istringstream in{std::string(text)};
  // The global locale may use a decimal comma, and a new stream takes that locale; without this
  // line "95.000" could stop at the point.
  in.imbue(std::locale::classic());
  in >> *out;
  // Reaching the end of the stream shows that the number used up the text; "95.0x" or a trailing
  // blank leaves characters over and fails.
  return !in.fail() && in.eof();
}

bool ParseFlag(std::string_view text, std::optional<bool>* out) {
  if (text != "0" && text != "1") return false;
  *out = text == "1";
  return true;
}

// The host already replaces control characters; a record is still no place for a terminal's
// escape sequences, so C0, DEL and the two-byte UTF-8 C1 controls become spaces here too.
std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 || c == 0x7f) out[i] = ' ';
    // A C1 control is 0xc2 followed by 0x80 to 0x9f. Both bytes together become one space, so the
    // text gets a byte shorter and the loop has to ask for its size anew. 0xc2 0xa0 and above are
    // ordinary characters and stay, as do bytes of this range inside other sequences.
    if (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(out[i + 1]) <= 0x9f) {
      out[i] = ' ';
      out.erase(i + 1, 1);
    }
  }
  return out;
}

// Three decimals with one blank between them: in "200.00 0.520 108.000" first is 6 and second is
// 12, giving "200.00", "0.520" and "108.000". A fourth field would fall into the last part and
// fail there. *out is set only once all three have parsed.
bool ParseRefusal(std::string_view value, std::optional<TunerRefusal>* out) {
  TunerRefusal refusal;
  size_t first = value.find(' ');
  // A missing first blank is passed on as npos, so the one test below covers both blanks.
  size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  if (!ParseDecimal(value.substr(0, first), &refusal.mhz) ||
      !ParseDecimal(value.substr(first + 1, second - first - 1), &refusal.minMHz) ||
      !ParseDecimal(value.substr(second + 1), &refusal.maxMHz))
    return false;
  *out = refusal;
  return true;
}

bool ParsePi(std::string_view value, std::optional<unsigned>* out) {
  if (!value.starts_with("0x") && !value.starts_with("0X")) return false;
  // from_chars takes no prefix in base 16, so it has to go first.
  value.remove_prefix(2);
  unsigned pi = 0;
  auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), pi, 16);
  // The code has 16 bits: "0x1F234" parses as 127540, above 65535, and is refused.
  if (ec != std::errc() || at != value.data() + value.size() || value.empty() || pi > 0xffff)
    return false;
  *out = pi;
  return true;
}

// Always true, so a text value can never make the whole record invalid; it has the same shape as
// the other parsers so that it fits in the key table.
bool Text(std::string_view value, std::string* out) {
  *out = PrintableText(value);
  return true;
}

// Parses into a local first, so that a failed value leaves *out as it was.
template <typename Number>
bool Optional(std::string_view value, std::optional<Number>* out) {
  Number n{};
  if (!ParseWhole(value, &n)) return false;
  *out = n;
  return true;
}

// One known key and what stores its value. False from parse rejects the whole record, not just the
// line. The lambdas capture nothing, so they convert to plain function pointers and the table can
// be constexpr.
struct KeyParser {
  std::string_view key;
  bool (*parse)(std::string_view value, TunerState& state);
};

// Lines are matched by key, so their order in the record does not matter, and a repeated key
// overwrites the earlier value. A new key needs only a row here and a field in TunerState.
constexpr KeyParser kKeys[] = {
    {"pid", [](std::string_view v, TunerState& s) { return ParseWhole(v, &s.pid) && s.pid > 0; }},
    {"seq", [](std::string_view v, TunerState& s) { return ParseWhole(v, &s.seq); }},
    {"tuned", [](std::string_view v, TunerState& s) { return Optional(v, &s.tuned); }},
    {"frequency",
     [](std::string_view v, TunerState& s) {
       double mhz = 0;
       // Written as !(mhz > 0) so that a NaN would be refused as well.
       if (!ParseDecimal(v, &mhz) || !(mhz > 0) || mhz > 100000) return false;
       s.frequencyMHz = mhz;
       return true;
     }},
    {"muted", [](std::string_view v, TunerState& s) { return ParseFlag(v, &s.muted); }},
    {"device", [](std::string_view v, TunerState& s) { return Text(v, &s.device); }},
    {"signal",
     [](std::string_view v, TunerState& s) {
       // The range is tested after storing; the dereference is valid because Optional has just
       // returned true. A value such as 101 does get into the state, but the state is then
       // dropped.
       return Optional(v, &s.signal) && *s.signal >= 0 && *s.signal <= 100;
     }},
    {"stereo", [](std::string_view v, TunerState& s) { return ParseFlag(v, &s.stereo); }},
    {"refused", [](std::string_view v, TunerState& s) { return ParseRefusal(v, &s.refused); }},
    {"rds-pi", [](std::string_view v, TunerState& s) { return ParsePi(v, &s.rdsPi); }},
    {"rds-ps", [](std::string_view v, TunerState& s) { return Text(v, &s.rdsPs); }},
    {"rds-pty", [](std::string_view v, TunerState& s) { return Text(v, &s.rdsPty); }},
    {"rds-rt", [](std::string_view v, TunerState& s) { return Text(v, &s.rdsRt); }},
    {"volume",
     [](std::string_view v, TunerState& s) {
       double volume = 0;
       if (!ParseDecimal(v, &volume) || volume < 0 || volume > 1) return false;
       s.volume = volume;
       return true;
     }},
    {"audio", [](std::string_view v, TunerState& s) { return Text(v, &s.audio); }},
};

}  // namespace

std::optional<TunerState> ParseTunerState(std::string_view text) {
  constexpr std::string_view kFirst = "vidora-tuner 1\n";
  // The newline is part of the match, so a first line of "vidora-tuner 10" does not pass for
  // version 1.
  if (!text.starts_with(kFirst)) return std::nullopt;
  text.remove_prefix(kFirst.size());
  TunerState state;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    // Without a newline substr takes all that is left, so a last line that is not ended still
    // counts.
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;  // no key of ours has no value
    std::string_view key = line.substr(0, space);
    for (const KeyParser& parser : kKeys) {
      // The value begins right after the first blank; further blanks belong to it, so "rds-ps
      // 95000.0" keeps its leading one.
      if (parser.key == key && !parser.parse(line.substr(space + 1), state)) return std::nullopt;
    }
  }
  return state;
}

std::string TunerStatePath(const std::string& socketPath, pid_t pid) {
  return socketPath + ".tuner." + std::to_string(pid);
}

bool ProcessAlive(pid_t pid) {
  // Signal 0 sends nothing and only checks. EPERM means that the process exists but may not be
  // signalled by us. Zero and negative numbers would address process groups, hence the test before
  // the call.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::optional<TunerState> ReadTunerState(const std::string& socketPath, pid_t pid) {
  // Checked before opening the file, since a host that was killed can leave its record behind.
  if (socketPath.empty() || !ProcessAlive(pid)) return std::nullopt;
  std::string path = TunerStatePath(socketPath, pid);
  base::UniqueFd fd(OpenRegularFile(path.c_str(), O_RDONLY, 0));
  if (!fd) return std::nullopt;
  std::string text(kMaxRecordBytes, '\0');
  size_t got = 0;
  // read may return less than asked for, so it goes on until the end of the file, an error or a
  // full buffer.
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  std::optional<TunerState> state = ParseTunerState(text);
  // A record of another process under this name is none of this host's.
  if (state && state->pid != 0 && state->pid != pid) return std::nullopt;
  // Zero here means that the record had no pid line, as the parser refuses a pid of 0; callers get
  // the pid they asked for either way.
  if (state) state->pid = pid;
  return state;
}

// ReadTunerState takes the empty path as no record, so a failed lookup needs no separate handling
// there.
std::string PipeSocket() {
  std::string path;
  if (PipeSocketPath(lumitune::kPipeName, &path) != NO_ERROR) return {};
  return path;
}

std::optional<TunerState> ReadPipeTunerState(pid_t pid) {
  return ReadTunerState(PipeSocket(), pid);
}

}  // namespace fmremote
