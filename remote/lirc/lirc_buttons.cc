// lirc_buttons.cc - lircrc config strings, the built-in mapping and the lircrc check.
#include "lirc_buttons.h"

#include <fstream>
#include <sstream>

#include "stations.h"

namespace fmremote {
namespace {

constexpr int kMaxIncludeDepth = 8;  // an include that includes itself ends here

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

std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// "keyword = value": the keyword and the value, or nothing for another form of line.
std::optional<std::pair<std::string_view, std::string_view>> Assignment(std::string_view line) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::filesystem::path IncludedPath(std::string_view word, const std::filesystem::path& directory) {
  if (word.size() >= 2 && ((word.front() == '"' && word.back() == '"') ||
                           (word.front() == '<' && word.back() == '>')))
    word = word.substr(1, word.size() - 2);
  std::filesystem::path path{std::string(word)};
  return path.is_absolute() ? path : directory / path;
}

struct Entry {
  std::string prog;
  std::vector<std::pair<int, std::string>> configs;  // line, string
};

void CheckText(std::string_view text, const std::string& shownName,
               const std::filesystem::path& directory, int depth, std::vector<std::string>& out);

void CheckFile(const std::filesystem::path& path, const std::string& shownName, int depth,
               std::vector<std::string>& out) {
  std::ifstream in(path);
  if (!in) return;  // the library says what it cannot read
  std::ostringstream text;
  text << in.rdbuf();
  CheckText(text.str(), shownName, path.parent_path(), depth, out);
}

void CheckText(std::string_view text, const std::string& shownName,
               const std::filesystem::path& directory, int depth, std::vector<std::string>& out) {
  std::optional<Entry> entry;
  int number = 0;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> words = Words(line);
    if (SameWord(words[0], "include") && words.size() == 2 && depth < kMaxIncludeDepth) {
      std::filesystem::path included = IncludedPath(words[1], directory);
      CheckFile(included, included.string(), depth + 1, out);
      continue;
    }
    if (words.size() == 1 && SameWord(words[0], "begin")) {
      entry.emplace();
      continue;
    }
    if (words.size() == 1 && SameWord(words[0], "end")) {
      if (entry && entry->prog == kLircProgram) {
        for (const auto& [at, config] : entry->configs) {
          LircActionOutcome parsed = ParseLircConfig(config);
          if (!parsed.action)
            out.push_back(shownName + ":" + std::to_string(at) + ": '" + config +
                          "' is not a command of fmremote lirc (" + parsed.error + "); ignored");
        }
      }
      entry.reset();
      continue;
    }
    auto assignment = Assignment(line);
    if (!entry || !assignment) continue;
    if (SameWord(assignment->first, "prog")) entry->prog = assignment->second;
    if (SameWord(assignment->first, "config")) entry->configs.push_back({number, std::string(assignment->second)});
  }
}

}  // namespace

LircActionOutcome ParseLircConfig(std::string_view config) {
  std::string_view trimmed = Trim(config);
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
  std::optional<ChangeRequest> request = RequestFor(*parsed.options);
  if (!request)
    return {std::nullopt, "a button may tune, step, go to the next or previous station, mute, "
                          "unmute, toggle or give a digit"};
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

std::vector<std::string> CheckLircrc(const std::filesystem::path& path,
                                     const std::string& shownName) {
  std::vector<std::string> out;
  CheckFile(path, shownName, 0, out);
  return out;
}

std::vector<std::string> CheckLircrcText(std::string_view text, const std::string& shownName,
                                         const std::filesystem::path& directory) {
  std::vector<std::string> out;
  CheckText(text, shownName, directory, 0, out);
  return out;
}

}  // namespace fmremote
