// state_file.cc - the remote's last tuning, written whole or not at all.
#include "state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "cli_args.h"
#include "private_dir.h"
#include "regular_file.h"
#include "write_all.h"

namespace fmremote {
namespace {

// Reads and writes the small text file that holds the last tuning. Reading checks the directory,
// takes a bounded amount of text and parses it; a problem gives no tuning plus a warning. Writing
// goes through a temporary file in the same directory, which is synced, renamed over the old file
// and followed by a sync of the directory, so a reader finds either the old state or the new one.
// The steps are separate functions that must run in that order, and WriteState runs them all.
constexpr size_t kMaxStateBytes = 4096;
// A temporary file this old was left by a remote that died while writing; it is removed.
constexpr auto kStaleTemporary = std::chrono::minutes(10);

// Reads errno, so call it right after the call that failed, before anything else can change it.
std::string Errno(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

void RemoveStaleTemporaries(const std::filesystem::path& directory) {
  std::error_code ec;
  auto now = std::filesystem::file_time_type::clock::now();
  // If the directory cannot be opened, ec is set and the iterator equals the end, so nothing is
  // done. Cleaning up is best effort and reports nothing.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    std::string name = entry.path().filename().string();
    // The 6 is the number of characters mkostemp puts in place of XXXXXX. Names of another length
    // are left alone.
    if (!name.starts_with(kStateTempPrefix) || name.size() != kStateTempPrefix.size() + 6) continue;
    std::error_code timeError;
    auto written = entry.last_write_time(timeError);
    // A younger file may belong to another remote that is still writing it.
    if (!timeError && now - written > kStaleTemporary) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

StateOutcome ParseState(std::string_view text, const std::string& fileName) {
  std::optional<int> hundredths;
  std::optional<bool> muted;
  // Counts blank and comment lines too, so the number in a message is the line's place in the
  // file. The lambda below holds it by reference and sees the current value.
  int number = 0;
  auto bad = [&](const std::string& what) {
    return StateOutcome{std::nullopt, fileName + ":" + std::to_string(number) + ": " + what +
                                          "; taken as nothing tuned yet"};
  };
  while (!text.empty()) {
    ++number;
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a line feed is still parsed; text then becomes empty and ends the loop.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string_view key = line.substr(0, space);
    // A line without a blank is all key: "muted" alone has an empty value and is refused as
    // neither yes nor no.
    std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (key == "frequency") {
      std::optional<double> mhz = ParseNumber(value);
      if (!mhz || *mhz < kMinMHz || *mhz > kMaxMHz)
        return bad("'" + std::string(value) + "' is not a frequency from 60 to 900 MHz");
      // Rounded to the whole hundredths the rest of the program compares: "101.7" becomes 10170.
      // If a key is repeated, its last line counts.
      hundredths = RoundToHundredths(*mhz);
    } else if (key == "muted") {
      if (value != "yes" && value != "no") return bad("muted is yes or no");
      muted = value == "yes";
    } else {
      return bad("'" + std::string(line) + "' is not a line of the state file");
    }
  }
  // Reached with neither key when the file has only blank lines and comments. One key without the
  // other is refused too, so a half-filled tuning is not made up.
  if (!hundredths && !muted) return {std::nullopt, fileName + ": empty; taken as nothing tuned yet"};
  if (!hundredths || !muted)
    return {std::nullopt, fileName + ": " + (hundredths ? "no muted line" : "no frequency line") +
                              "; taken as nothing tuned yet"};
  return {Tuning{*hundredths, *muted}, {}};
}

namespace {

// The state directory follows the pipe directory's rule: this user's own, closed to others.
// Another user's, or one others may write into, would let them choose what the state says.
// Empty when it is fine, or not there yet (it is made private).
std::string StateDirectoryRefusal(const std::filesystem::path& directory) {
  struct stat info{};
  // lstat describes a symbolic link itself and not its target, so a link put in the directory's
  // place is judged as a link.
  if (::lstat(directory.c_str(), &info) != 0) return {};
  std::string refusal = base::PrivateDirectoryRefusal(info);
  return refusal.empty() ? refusal : "the state directory " + directory.string() + " is refused: " + refusal;
}

}  // namespace

StateOutcome ReadState(const std::filesystem::path& path) {
  if (std::string refusal = StateDirectoryRefusal(path.parent_path()); !refusal.empty())
    return {std::nullopt, refusal + "; taken as nothing tuned yet"};
  int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    // No file yet is the normal first run: no tuning and no warning.
    if (errno == ENOENT) return {};
    if (errno == EINVAL || errno == EISDIR)
      return {std::nullopt, path.string() + ": not a regular file; taken as nothing tuned yet"};
    return {std::nullopt, Errno("cannot read", path) + "; taken as nothing tuned yet"};
  }
  // At most 4096 bytes are read, however large the file is; the text is cut to what arrived before
  // it is parsed.
  std::string text(kMaxStateBytes, '\0');
  size_t have = 0;
  while (have < text.size()) {
    ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(have);
  return ParseState(text, path.string());
}

std::string StateText(const Tuning& tuning) {
  std::string mhz = FormatMHz(tuning.hundredths);
  // ParseNumber takes no trailing text, so the unit has to go for ParseState to read the value
  // back: "101.70 MHz" is written as "101.70".
  mhz.resize(mhz.size() - 4);  // without " MHz"
  return "# fmremote: the last tuning the FM module took from this remote\n"
         "frequency " + mhz + "\n" +
         "muted " + (tuning.muted ? "yes" : "no") + "\n";
}

bool MakePrivateDirectories(const std::filesystem::path& directory, std::string* error) {
  struct stat info{};
  if (::stat(directory.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    *error = directory.string() + " is not a directory";
    return false;
  }
  std::filesystem::path parent = directory.parent_path();
  // Missing parents are made first, from the top down; the recursion ends at the first directory
  // that exists. The comparison with directory stops it at the root, whose parent is itself.
  if (!parent.empty() && parent != directory && !MakePrivateDirectories(parent, error)) return false;
  // EEXIST means that another process made the directory after the stat above, which serves as
  // well.
  if (int err = base::MakePrivateDirectory(directory); err != 0 && err != EEXIST) {
    // The error comes back as a value, while Errno reads the global one.
    errno = err;
    *error = Errno("cannot make the directory", directory);
    return false;
  }
  return true;
}

// Returns the name of the finished file, which the caller then has to rename or remove, or an
// empty string with *error set and no file left behind.
std::string WriteTemporaryFile(const std::filesystem::path& path, std::string_view text,
                               std::string_view prefix, mode_t mode, std::string* error,
                               const BeforeRenameHook& beforeRename) {
  std::filesystem::path directory = path.parent_path();
  if (!MakePrivateDirectories(directory, error)) return {};
  // In the target's own directory, because rename cannot move a file across file systems. mkostemp
  // overwrites the X's in this string, which afterwards holds the real name.
  std::string temporary = (directory / (std::string(prefix) + "XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Errno("cannot write in", directory);
    return {};
  }
  // The message is built by Errno before fail is entered, so the close and unlink in here cannot
  // spoil errno.
  auto fail = [&](const std::string& what) {
    *error = what;
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::string();
  };
  // fchmod sets the mode exactly, whatever the umask is.
  if (::fchmod(fd, mode) != 0) return fail(Errno("cannot set the mode of", temporary));
  if (!base::WriteAll(fd, text)) return fail(Errno("cannot write", temporary));
  if (beforeRename) beforeRename(temporary);
  // The data must be on disk before the rename; otherwise a crash could leave the final name on a
  // file without its contents.
  if (::fsync(fd) != 0) return fail(Errno("cannot sync", temporary));
  // Does not go through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    *error = Errno("cannot write", temporary);
    ::unlink(temporary.c_str());
    return {};
  }
  return temporary;
}

std::string WriteTemporaryState(const std::filesystem::path& path, const Tuning& tuning,
                                std::string* error, const BeforeRenameHook& beforeRename) {
  std::filesystem::path directory = path.parent_path();
  if (!MakePrivateDirectories(directory, error)) return {};
  // Judged after the directories are made, so an existing directory with the wrong owner or mode
  // is caught before anything in it is removed or written.
  if (std::string refusal = StateDirectoryRefusal(directory); !refusal.empty()) {
    *error = refusal;
    return {};
  }
  RemoveStaleTemporaries(directory);
  return WriteTemporaryFile(path, StateText(tuning), kStateTempPrefix, 0600, error,
                            beforeRename);
}

bool RenameStateInPlace(const std::string& temporary, const std::filesystem::path& path,
                        std::string* error) {
  // rename replaces the old file in one step. If it fails, the old state stays and the temporary
  // file is removed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = Errno("cannot replace", path);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Makes the rename itself last through a crash. A failure is not reported, since the new state is
// already in place by then.
void SyncStateDirectory(const std::filesystem::path& path) {
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool PutStateInPlace(const std::string& temporary, const std::filesystem::path& path,
                     std::string* error) {
  if (!RenameStateInPlace(temporary, path, error)) return false;
  SyncStateDirectory(path);
  return true;
}

bool WriteState(const std::filesystem::path& path, const Tuning& tuning, std::string* error,
                const BeforeRenameHook& beforeRename) {
  std::string temporary = WriteTemporaryState(path, tuning, error, beforeRename);
  // An empty name means that the first step failed and has already set *error.
  return !temporary.empty() && PutStateInPlace(temporary, path, error);
}

bool PutBackState(const std::filesystem::path& path, const std::optional<Tuning>& previous,
                  std::string* error) {
  // Without an earlier tuning, putting back means having no file. remove does not count a file
  // that is already gone as an error, so that case succeeds.
  if (previous) return WriteState(path, *previous, error);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) *error = "cannot remove " + path.string() + ": " + ec.message();
  return !ec;
}

}  // namespace fmremote
