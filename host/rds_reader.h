// rds_reader.h - the radio's RDS (--radio with V4L2_CAP_RDS_CAPTURE), decoded by libv4l2rds.
//
// Reads the blocks as they come, on the main loop, through a descriptor of its own (non-blocking,
// so a device with nothing to give never holds the loop), and only while the tuner hears an RDS
// signal: off an RDS station the host does not wake for it. A device whose poll says readable
// with nothing to read (vivid's does) is read once per RDS group's time instead, while it
// carries RDS. The decoder starts afresh at each new frequency; what it has decoded of the
// programme identification, service name, programme type and radiotext goes to the publisher.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "event_loop.h"
#include "tuner_publisher.h"
#include "tuner_state.h"
#include "unique_fd.h"

struct v4l2_rds;

namespace vhost {

class RdsReader {
 public:
  // Opens `path` again for its RDS; null with `error` when it cannot.
  static std::unique_ptr<RdsReader> Open(const std::string& path, std::string& error);
  ~RdsReader();
  RdsReader(const RdsReader&) = delete;
  RdsReader& operator=(const RdsReader&) = delete;

  // Follows what `publisher` publishes and tells it what the station says, from `loop`, which
  // is done with it before it goes.
  void Attach(EventLoop& loop, TunerPublisher& publisher);

 private:
  RdsReader(std::string path, base::UniqueFd fd, base::UniqueFd pace, v4l2_rds* decoder)
      : path_(std::move(path)), fd_(std::move(fd)), pace_(std::move(pace)), decoder_(decoder) {}
  void Follow(const TunerState& state);
  bool Carried();
  void Listen(bool on);
  void OnReadable();
  size_t ReadAll();
  void Decoded();
  void Stop(const char* why);

  const std::string path_;
  const base::UniqueFd fd_;
  const base::UniqueFd pace_;  // timerfd for a device whose poll cannot be trusted
  v4l2_rds* const decoder_;
  EventLoop* loop_ = nullptr;
  TunerPublisher* publisher_ = nullptr;
  std::optional<int64_t> khz_;  // the frequency being decoded
  bool paced_ = false;          // the device's poll said readable with nothing to read
  bool listening_ = false;
  bool warned_ = false;
};

}  // namespace vhost
