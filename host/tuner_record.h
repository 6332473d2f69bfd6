// tuner_record.h - the file the host's tuner state is published in, beside the pipe's socket.
//
// `<socket>.tuner.<pid>` in the user's private pipe directory, mode 0600. Each publish writes
// `<socket>.tuner.<pid>.new` and renames it over the record, so a reader sees the old text or the
// new one, never part of either. The record goes when this object does.
#pragma once

#include <memory>
#include <string>

namespace vhost {

class TunerRecord {
 public:
  // The record of this process beside the socket of `pipeName`. Null, with `error` saying why,
  // when the pipe directory cannot be used.
  static std::unique_ptr<TunerRecord> ForPipe(const char* pipeName, std::string& error);
  // The record at `path` (its directory must exist); for tests and the pipe's record alike.
  explicit TunerRecord(std::string path) : path_(std::move(path)) {}
  TunerRecord(const TunerRecord&) = delete;
  TunerRecord& operator=(const TunerRecord&) = delete;
  ~TunerRecord();

  const std::string& Path() const { return path_; }
  // Replaces the record's text; false, with errno set, when it could not be written.
  bool Write(const std::string& text);

 private:
  const std::string path_;
  bool written_ = false;
};

}  // namespace vhost
