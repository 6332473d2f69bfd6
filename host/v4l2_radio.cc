/*
 * Drives a V4L2 radio device: opening checks that the node is a radio receiver and records its
 * unit size, range, mute control and RDS support, which stay fixed for the object's life. Each
 * tuning then checks the range, sets frequency and mute, and reads the device back, so that the
 * result tells what the device reports rather than what was asked. Failures after opening are
 * printed or put in the reading's text, and do not stop the tuning.
 */
#include "v4l2_radio.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "console.h"

namespace vhost {
namespace {

// One unit is 1000/16 Hz (62.5) or 1000000/16 Hz (62.5 kHz): compare and convert in Hz x 16.
int64_t HzPerSixteenUnits(bool lowUnits) { return lowUnits ? 1000 : 1000000; }

// An ioctl that a signal may interrupt is simply made again.
int Control(int fd, unsigned long request, void* argument) {
  int result;
  do result = ::ioctl(fd, request, argument);
  while (result != 0 && errno == EINTR);
  return result;
}

// Reads errno, so it must be called straight after the failed call.
std::string Why(const std::string& path, const char* what) {
  return path + " " + what + " (" + std::strerror(errno) + ")";
}

}  // namespace

// Adding half of the divisor rounds to the nearest unit: 101.7 MHz is 1627200 low units exactly,
// but 1627.2 of the coarse ones, which gives 1627.
uint32_t HzToDeviceUnits(int64_t hz, bool lowUnits) {
  const int64_t per = HzPerSixteenUnits(lowUnits);
  return static_cast<uint32_t>((hz * 16 + per / 2) / per);
}

int64_t DeviceUnitsToKhz(uint32_t units, bool lowUnits) {
  const int64_t per = HzPerSixteenUnits(lowUnits);
  // The product is in Hz x 16, so 16000 of it make a kHz and 8000 a half: 1627 coarse units are
  // 101687.5 kHz and give 101688.
  return (static_cast<int64_t>(units) * per + 8000) / 16000;
}

std::string KhzText(int64_t khz) {
  // The sign is split off because dividing -500 by 1000 gives 0 and would lose it; this way it
  // reads "-0.500 MHz".
  const long long magnitude = khz < 0 ? -khz : khz;
  return Format("%s%lld.%03lld MHz", khz < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
}

std::unique_ptr<V4l2Radio> V4l2Radio::Open(const std::string& path, std::string& error) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  v4l2_capability caps{};
  if (Control(fd.get(), VIDIOC_QUERYCAP, &caps) != 0) {
    error = Why(path, "is not a V4L2 device");
    return nullptr;
  }
  // The capabilities field covers the whole physical device; device_caps, where the driver fills
  // it in, covers just the node that was opened.
  const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps
                                                                     : caps.capabilities;
  if ((device & (V4L2_CAP_RADIO | V4L2_CAP_TUNER)) != (V4L2_CAP_RADIO | V4L2_CAP_TUNER)) {
    error = path + " is not a radio receiver (it lacks V4L2_CAP_RADIO or V4L2_CAP_TUNER)";
    return nullptr;
  }
  v4l2_tuner tuner{};
  if (Control(fd.get(), VIDIOC_G_TUNER, &tuner) != 0) {
    error = Why(path, "has no readable tuner");
    return nullptr;
  }
  if (tuner.type != V4L2_TUNER_RADIO) {
    error = path + " is not a radio receiver (its tuner is not a radio tuner)";
    return nullptr;
  }
  const bool lowUnits = (tuner.capability & V4L2_TUNER_CAP_LOW) != 0;
  v4l2_queryctrl mute{};
  mute.id = V4L2_CID_AUDIO_MUTE;
  const bool hasMute = Control(fd.get(), VIDIOC_QUERYCTRL, &mute) == 0 &&
                       !(mute.flags & V4L2_CTRL_FLAG_DISABLED);
  const bool hasRds = (device & V4L2_CAP_RDS_CAPTURE) != 0;
  return std::unique_ptr<V4l2Radio>(new V4l2Radio(path, std::move(fd), lowUnits, tuner.rangelow,
                                                  tuner.rangehigh, hasMute, hasRds));
}

bool V4l2Radio::InRange(int64_t hz) const {
  const int64_t per = HzPerSixteenUnits(lowUnits_);
  // Both ends count as in range. Comparing in Hz x 16 avoids rounding, since a low unit is 62.5
  // Hz.
  return hz * 16 >= int64_t{low_} * per && hz * 16 <= int64_t{high_} * per;
}

V4l2Radio::Reading V4l2Radio::Apply(int64_t hz, bool muted) {
  const int64_t khz = hz / 1000;  // the tuner's 50 kHz grid: whole kHz
  Reading reading;
  reading.state.device = "radio " + path_;
  if (!InRange(hz)) {
    const int64_t low = DeviceUnitsToKhz(low_, lowUnits_), high = DeviceUnitsToKhz(high_, lowUnits_);
    PrintLine("radio " + path_ + ": " + KhzText(khz) + " is outside its range " + KhzText(low) +
              " to " + KhzText(high) + "; not set");
    reading.state.refused = Refusal{khz, low, high};
    // A refused frequency leaves the mute as it was too, and the reading shows what the device
    // still has. ReadBack assigns the text, so the prefix can be added only afterwards.
    ReadBack(reading);
    reading.text = "radio " + path_ + ": nothing set, " + reading.text;
    return reading;
  }
  v4l2_frequency frequency{};
  frequency.tuner = 0;
  frequency.type = V4L2_TUNER_RADIO;
  frequency.frequency = HzToDeviceUnits(hz, lowUnits_);
  // A failed set does not end the call: the mute is still applied, and the frequency read back
  // shows where the device really is.
  if (Control(fd_.get(), VIDIOC_S_FREQUENCY, &frequency) != 0)
    PrintLine("radio " + path_ + ": cannot set " + KhzText(khz) + ": " + std::strerror(errno));
  SetMute(muted);
  ReadBack(reading);
  reading.text = "radio " + path_ + ": " + reading.text;
  return reading;
}

void V4l2Radio::SetMute(bool muted) {
  if (!hasMute_) {
    if (muted) PrintLine("radio " + path_ + ": has no mute control; not muted");
    return;
  }
  v4l2_control mute{};
  mute.id = V4L2_CID_AUDIO_MUTE;
  mute.value = muted ? 1 : 0;
  if (Control(fd_.get(), VIDIOC_S_CTRL, &mute) != 0)
    PrintLine("radio " + path_ + ": cannot " + (muted ? "mute" : "unmute") + ": " +
              std::strerror(errno));
}

// What the device says it has: its frequency, mute, signal and stereo, and in words
// "101.700 MHz, signal 100%, stereo".
void V4l2Radio::ReadBack(Reading& reading) {
  TunerState& state = reading.state;
  // Read first, so that the mute is known even when the frequency cannot be read and the function
  // returns early.
  ReadMute(state);
  v4l2_frequency frequency{};
  frequency.tuner = 0;
  if (Control(fd_.get(), VIDIOC_G_FREQUENCY, &frequency) != 0) {
    reading.text = std::string("frequency unreadable: ") + std::strerror(errno);
    return;
  }
  state.khz = DeviceUnitsToKhz(frequency.frequency, lowUnits_);
  reading.text = KhzText(*state.khz);
  v4l2_tuner tuner{};
  if (Control(fd_.get(), VIDIOC_G_TUNER, &tuner) != 0) {
    reading.text += std::string(", signal unreadable: ") + std::strerror(errno);
    return;
  }
  // Scales 0..65535 to a percentage, rounded to the nearest: 65535 gives 100 and 32768 gives 50.
  state.signal = (tuner.signal * 100u + 32767u) / 65535u;
  state.stereo = (tuner.rxsubchans & V4L2_TUNER_SUB_STEREO) != 0;
  reading.text += Format(", signal %u%%, %s", *state.signal, *state.stereo ? "stereo" : "mono");
}

// A receiver without a mute control is never muted.
void V4l2Radio::ReadMute(TunerState& state) {
  if (!hasMute_) {
    state.muted = false;
    return;
  }
  v4l2_control mute{};
  mute.id = V4L2_CID_AUDIO_MUTE;
  // On a failed read state.muted is left untouched, rather than claiming either answer.
  if (Control(fd_.get(), VIDIOC_G_CTRL, &mute) == 0) state.muted = mute.value != 0;
}

}  // namespace vhost
