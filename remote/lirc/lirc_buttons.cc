// lirc_buttons.cc - lircrc config strings, the built-in mapping and the lircrc check.
#include "lirc_buttons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stations.h"
#include "unique_fd.h"

namespace fmremote {
namespace {


// The views point into `text`, so they are good only as long as it is. Runs of blanks give no
// empty words: "down   0.5" gives "down" and "0.5".
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// Drops '\r' too, so a line ended by CRLF reads like one ended by LF. Text of blanks alone gives
// an empty view.
std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// Setting bit 0x20 folds ASCII capitals onto small letters, so "Begin" matches "begin". The sizes
// are compared first, which keeps the index within both.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// "keyword = value": the keyword and the value, or nothing for another form of line.
std::optional<std::pair<std::string_view, std::string_view>> Assignment(std::string_view line) {
  // Split at the first '=' only, so a value may hold another: "config = a=b" gives "config" and
  // "a=b".
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// Quotes or angle brackets come off only as a pair; the length test keeps a lone quote mark, both
// front and back of its word, as it is. A relative path starts from the directory of the including
// file, not from the working directory.
std::filesystem::path IncludedPath(std::string_view word, const std::filesystem::path& directory) {
  if (word.size() >= 2 && ((word.front() == '"' && word.back() == '"') ||
                           (word.front() == '<' && word.back() == '>')))
    word = word.substr(1, word.size() - 2);
  std::filesystem::path path{std::string(word)};
  return path.is_absolute() ? path : directory / path;
}

// The configs are held until the entry ends because `prog` may come after them; each keeps its
// line number for the message.
struct Entry {
  std::string prog;
  std::vector<std::pair<int, std::string>> configs;  // line, string
};

// What one check has gone through so far, and what it found.
struct Walk {
  LircrcCheck found;
  // Counted over the whole walk, while the depth is passed down each branch: many includes side by
  // side reach this limit without being nested.
  int includes = 0;
};

// Declared ahead because the calls go round: CheckText, CheckInclude, CheckFile and CheckText
// again.
void CheckText(std::string_view text, const std::string& shownName,
               const std::filesystem::path& directory, int depth, Walk& walk);

// The file's text, when it is a regular file within the size limit; else why it is refused.
// Opened without waiting: a FIFO's writer is never waited for.
std::optional<std::string> ReadLircrcFile(const std::filesystem::path& path, std::string* why) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  // Tested on the open descriptor, so the file judged is the file read, even if the path is
  // replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return std::nullopt;
  }
  std::string text;
  char buffer[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    // The limit is on the bytes really read, not on the size fstat gave, so a file that grows
    // meanwhile is stopped too. Exactly kLircrcMaxBytes still passes.
    if (text.size() > kLircrcMaxBytes) {
      *why = "larger than " + std::to_string(kLircrcMaxBytes / 1024) + " KiB";
      return std::nullopt;
    }
  }
  if (n < 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  return text;
}

void CheckFile(const std::filesystem::path& path, const std::string& shownName, int depth,
               Walk& walk) {
  std::string why;
  std::optional<std::string> text = ReadLircrcFile(path, &why);
  if (!text) {
    // An include that cannot be read refuses the whole lircrc as well: each CheckText loop up the
    // chain stops once a refusal is set.
    walk.found.refusal = shownName + ": " + why;
    return;
  }
  CheckText(*text, shownName, path.parent_path(), depth, walk);
}

// An include within the limits is checked in turn; one beyond them refuses the whole lircrc.
void CheckInclude(std::string_view word, const std::filesystem::path& directory,
                  const std::string& from, int depth, Walk& walk) {
  std::filesystem::path included = IncludedPath(word, directory);
  // Counted before the file is opened: with a limit of 64, the 65th include is refused unread.
  if (++walk.includes > kLircrcMaxIncludes) {
    walk.found.refusal = from + ": more than " + std::to_string(kLircrcMaxIncludes) +
                         " includes in all";
  } else if (depth + 1 > kLircrcMaxDepth) {
    // The top file is at depth 0, so files at depths 1 to 8 are read and one at 9 is refused. This
    // ends a file that includes itself.
    walk.found.refusal = from + ": includes nested more than " +
                         std::to_string(kLircrcMaxDepth) + " deep";
  } else {
    CheckFile(included, included.string(), depth + 1, walk);
  }
}

void CheckText(std::string_view text, const std::string& shownName,
               const std::filesystem::path& directory, int depth, Walk& walk) {
  // Empty outside a begin/end block. It is local to this file, so an included file neither sees
  // nor closes the entry around its include line.
  std::optional<Entry> entry;
  int number = 0;
  while (!text.empty() && walk.found.refusal.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    ++number;
    // Past this test the line has at least one word, which words[0] below relies on.
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> words = Words(line);
    if (SameWord(words[0], "include") && words.size() == 2) {
      CheckInclude(words[1], directory, shownName + ":" + std::to_string(number), depth, walk);
      continue;
    }
    // Only a bare `begin` opens an entry. "begin tv" has two words and no '=', so it is passed
    // over and the entries after it are still checked.
    if (words.size() == 1 && SameWord(words[0], "begin")) {
      entry.emplace();
      continue;
    }
    if (words.size() == 1 && SameWord(words[0], "end")) {
      if (entry && entry->prog == kLircProgram) {
        for (const auto& [at, config] : entry->configs) {
          // The same parser handles the strings at a button press, so the check and the service
          // agree on what is a command.
          LircActionOutcome parsed = ParseLircConfig(config);
          if (!parsed.action)
            walk.found.problems.push_back(shownName + ":" + std::to_string(at) + ": '" + config +
                          "' is not a command of fmremote lirc (" + parsed.error + "); ignored");
        }
      }
      entry.reset();
      continue;
    }
    auto assignment = Assignment(line);
    if (!entry || !assignment) continue;
    if (SameWord(assignment->first, "prog")) entry->prog = assignment->second;
    // An entry may have several configs, all checked, while a repeated `prog` replaces the one
    // before.
    if (SameWord(assignment->first, "config")) entry->configs.push_back({number, std::string(assignment->second)});
  }
}

}  // namespace

LircActionOutcome ParseLircConfig(std::string_view config) {
  std::string_view trimmed = Trim(config);
  // Only a single character is a digit here: "7" gives 7, while "12" goes on to ParseArgs as a
  // command line.
  if (trimmed.size() == 1 && trimmed[0] >= '0' && trimmed[0] <= '9')
    return {LircAction{std::nullopt, trimmed[0] - '0'}, {}};
  if (trimmed == "toggle") {
    ChangeRequest request;
    request.change = Change::Toggle;
    return {LircAction{request, 0}, {}};
  }
  std::vector<std::string_view> words = Words(trimmed);
  if (words.empty()) return {std::nullopt, "it is empty"};
  ParseOutcome parsed = ParseArgs(words);
  if (!parsed.options) return {std::nullopt, parsed.error};
  // Empty for a command line that parses but is nothing a button may ask for.
  std::optional<ChangeRequest> request = RequestFor(*parsed.options);
  if (!request)
    return {std::nullopt, "a button may tune, step, go to the next or previous station, mute, "
                          "unmute, toggle or give a digit"};
  // The digit means nothing when a request is set; callers look at the request first.
  return {LircAction{request, 0}, {}};
}

std::string BuiltInLircrc() {
  struct Button {
    const char* name;
    const char* config;
    bool repeats;  // while held: again at each repeat after the first two
  };
  std::vector<Button> buttons = {
      {"KEY_CHANNELUP", "next", false},   {"KEY_NEXT", "next", false},
      {"KEY_CHANNELDOWN", "prev", false}, {"KEY_PREVIOUS", "prev", false},
      {"KEY_UP", "up", true},             {"KEY_DOWN", "down", true},
      {"KEY_MUTE", "toggle", false},
  };
  static const char* const kDigits[] = {"KEY_0", "KEY_1", "KEY_2", "KEY_3", "KEY_4",
                                        "KEY_5", "KEY_6", "KEY_7", "KEY_8", "KEY_9"};
  static const char* const kDigitConfigs[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // The digits join the same table, so the loop below writes all the buttons alike, one entry for
  // each.
  for (int digit = 0; digit < 10; ++digit) buttons.push_back({kDigits[digit], kDigitConfigs[digit], false});
  std::string text = "# fmremote lirc's buttons when there is no lircrc\n";
  for (const Button& button : buttons) {
    text += std::string("begin\n    prog = ") + kLircProgram + "\n    button = " + button.name +
            "\n    config = " + button.config + "\n";
    if (button.repeats) text += "    repeat = 1\n    delay = 2\n";
    text += "end\n";
  }
  return text;
}

// Problems found before a refusal stay in the result, so callers test `refusal` first.
LircrcCheck CheckLircrc(const std::filesystem::path& path, const std::string& shownName) {
  Walk walk;
  CheckFile(path, shownName, 0, walk);
  return walk.found;
}

// Text has no path of its own, so `directory` is where its relative includes start.
LircrcCheck CheckLircrcText(std::string_view text, const std::string& shownName,
                            const std::filesystem::path& directory) {
  Walk walk;
  CheckText(text, shownName, directory, 0, walk);
  return walk.found;
}

}  // namespace fmremote
