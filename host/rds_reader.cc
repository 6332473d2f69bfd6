/*
 * Reads RDS blocks from a radio device, decodes them and publishes the result under the frequency
 * they came from. Attach subscribes to the tuner's state; each change goes to Follow, which starts
 * or stops listening. While listening, the event loop calls ReadAll, either when the device is
 * readable or on a timer, and ReadAll calls Decoded when a shown field has changed.
 */
#include "rds_reader.h"

#include <fcntl.h>
#include <libv4l2rds.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>

#include <cerrno>
#include <cstring>

#include "console.h"

namespace vhost {
namespace {

// One RDS group (four blocks of 26 bits at 1187.5 bit/s) takes about 88 ms.
constexpr long kGroupNs = 88'000'000;
constexpr uint32_t kShown = V4L2_RDS_PI | V4L2_RDS_PS | V4L2_RDS_PTY | V4L2_RDS_RT;

std::string Text(const uint8_t* bytes) { return reinterpret_cast<const char*>(bytes); }

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::unique_ptr<RdsReader> RdsReader::Open(const std::string& path, std::string& error) {
  // O_NONBLOCK matters: ReadAll reads until nothing is left and would otherwise stall the loop.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = "cannot open " + path + " for its RDS: " + std::strerror(errno);
    return nullptr;
  }
  base::UniqueFd pace(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  v4l2_rds* decoder = pace ? v4l2_rds_create(false) : nullptr;
  if (!decoder) {
    error = std::string("cannot start an RDS decoder: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<RdsReader>(
      new RdsReader(path, std::move(fd), std::move(pace), decoder));
}

RdsReader::~RdsReader() { v4l2_rds_destroy(decoder_); }

void RdsReader::Attach(EventLoop& loop, TunerPublisher& publisher) {
  // Both pointers are set before Observe, since Follow needs loop_. The callback holds a bare
  // `this`, so the reader must outlive its use.
  loop_ = &loop;
  publisher_ = &publisher;
  publisher.Observe([this](const TunerState& state) { Follow(state); });
}

void RdsReader::Follow(const TunerState& state) {
  // A new frequency drops what was decoded, or the old station's name would appear under the new
  // one. A change of signal alone keeps it.
  if (state.khz != khz_) {
    khz_ = state.khz;
    v4l2_rds_reset(decoder_, true);
    warned_ = false;
  }
  Listen(khz_.has_value() && Carried());
}

// The tuner says whether it hears RDS; one that cannot say is read all the same.
bool RdsReader::Carried() {
  v4l2_tuner tuner{};
  if (::ioctl(fd_.get(), VIDIOC_G_TUNER, &tuner) != 0) return true;
  if (!(tuner.capability & V4L2_TUNER_CAP_RDS)) return true;
  return (tuner.rxsubchans & V4L2_TUNER_SUB_RDS) != 0;
}

void RdsReader::Listen(bool on) {
  // Follow calls this for every state, so a repeat must not watch or arm anything twice.
  if (on == listening_) return;
  listening_ = on;
  itimerspec period{};
  // When off or not paced, `period` stays zero, which disarms the timer.
  if (on && paced_) period.it_value.tv_nsec = period.it_interval.tv_nsec = kGroupNs;
  ::timerfd_settime(pace_.get(), 0, &period, nullptr);
  if (!on) {
    loop_->Unwatch(fd_.get());
    loop_->Unwatch(pace_.get());
  } else if (paced_) {
    loop_->Watch(pace_.get(), [this] {
      uint64_t ticks;
      // Reading takes the expiry count; unread, the timer would stay readable and fire without
      // pause.
      [[maybe_unused]] ssize_t n = ::read(pace_.get(), &ticks, sizeof ticks);
      ReadAll();
    });
  } else {
    loop_->Watch(fd_.get(), [this] { OnReadable(); });
  }
}

void RdsReader::OnReadable() {
  // listening_ is false here when ReadAll met an error and stopped; switching to the timer then
  // would start it again.
  if (ReadAll() > 0 || !listening_) return;
  // Readable with nothing to read: this device's poll cannot wait for its RDS.
  Listen(false);
  paced_ = true;
  Listen(true);
}

// Every block there is; the number read.
size_t RdsReader::ReadAll() {
  v4l2_rds_data blocks[64];
  size_t total = 0;
  uint32_t updated = 0;
  for (;;) {
    // 64 blocks are 16 groups, about 1.4 s of RDS. A shorter read means the queue is drained.
    const ssize_t n = ::read(fd_.get(), blocks, sizeof blocks);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) Stop(std::strerror(errno));
    if (n <= 0) break;
    const size_t count = static_cast<size_t>(n) / sizeof blocks[0];
    for (size_t i = 0; i < count; ++i) updated |= v4l2_rds_add(decoder_, &blocks[i]);
    total += count;
    if (count < std::size(blocks)) break;
  }
  if (updated & kShown) Decoded();
  return total;
}

void RdsReader::Decoded() {
  if (!khz_) return;
  const uint32_t valid = decoder_->valid_fields;
  // Starts empty, so a field not yet valid goes out unset.
  RdsState rds;
  if (valid & V4L2_RDS_PI) rds.pi = decoder_->pi;
  if (valid & V4L2_RDS_PS) rds.ps = Text(decoder_->ps);
  if (valid & V4L2_RDS_PTY) rds.pty = v4l2_rds_get_pty_str(decoder_);
  if (valid & V4L2_RDS_RT) rds.rt = TrimEnd(Text(decoder_->rt));
  publisher_->Heard(*khz_, std::move(rds));
}

// Until the next tuning: another reader holds the device's RDS, or it gives none this way.
void RdsReader::Stop(const char* why) {
  // warned_ lasts until the frequency changes, so a device that keeps failing is reported once per
  // frequency.
  if (!warned_) PrintError("radio " + path_ + ": cannot read its RDS: " + why);
  warned_ = true;
  Listen(false);
}

}  // namespace vhost
