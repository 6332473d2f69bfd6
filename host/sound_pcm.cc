/*
 * Opens ALSA devices for the sound loop and fits them to one shape, turning each failure into a
 * single line of text. The capture side is set up first, because it picks the format, channels and
 * rate that the playback side must then match exactly. In both, the hardware parameters are
 * narrowed step by step, SetTiming installs them and reads back the real period, and SetSoftware,
 * which needs that period, comes last.
 */
#include "sound_pcm.h"

#include <cerrno>

#include "console.h"

namespace vhost {
namespace {

// In order of preference: the first one the device accepts wins. These ALSA names mean the CPU's
// own byte order.
constexpr snd_pcm_format_t kLoopFormats[] = {SND_PCM_FORMAT_S16, SND_PCM_FORMAT_S32,
                                             SND_PCM_FORMAT_FLOAT};
constexpr unsigned kPeriodsPerSecond = 100;  // 10 ms periods
constexpr unsigned kCapturePeriods = 8;      // room to ride out a late wake-up
constexpr unsigned kPlaybackPeriods = 4;     // the loop keeps two or three of them filled

const char* StreamWord(snd_pcm_stream_t stream) {
  return stream == SND_PCM_STREAM_CAPTURE ? "capture" : "playback";
}

snd_pcm_stream_t Other(snd_pcm_stream_t stream) {
  return stream == SND_PCM_STREAM_CAPTURE ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

// Opening the other direction tells a device that lacks this one from one that is not there.
bool OpensOtherWay(const std::string& name, snd_pcm_stream_t stream) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a busy device fails here instead of waiting; any failure counts as not
  // opening.
  if (snd_pcm_open(&pcm, name.c_str(), Other(stream), SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// The result holds every configuration the device has, and each later set call narrows it. Null
// stands both for a failed allocation and for a device without a configuration, so callers test it
// before use.
HwParams AnyParams(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return nullptr;
  HwParams params(raw);
  if (snd_pcm_hw_params_any(pcm, raw) < 0) return nullptr;
  return params;
}

// "MU_LAW, A_LAW": what the device offers, for the line that says it will not do.
std::string OfferedFormats(snd_pcm_t* pcm) {
  // Starts from a fresh, full set of parameters, so the list does not depend on what the caller
  // has already narrowed. If that fails, the loop does not run and the answer is "none".
  HwParams params = AnyParams(pcm);
  std::string list;
  for (int f = 0; params && f <= SND_PCM_FORMAT_LAST; ++f) {
    auto format = static_cast<snd_pcm_format_t>(f);
    if (snd_pcm_hw_params_test_format(pcm, params.get(), format) < 0) continue;
    if (!list.empty()) list += ", ";
    list += snd_pcm_format_name(format);
  }
  return list.empty() ? "none" : list;
}

// Periods and buffer near `periods` x 10 ms; `shape` gets what the device took.
bool SetTiming(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, SoundShape& shape,
               unsigned periods) {
  // At 48000 Hz a period is 480 frames (10 ms), so capture asks for a buffer of 3840 frames and
  // playback for 1920.
  snd_pcm_uframes_t period = shape.rate / kPeriodsPerSecond;
  snd_pcm_uframes_t buffer = period * periods;
  int dir = 0;
  if (snd_pcm_hw_params_set_period_size_near(pcm, params, &period, &dir) < 0) return false;
  if (snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer) < 0) return false;
  // Installs the choice on the device; until here only the parameter container has changed.
  if (snd_pcm_hw_params(pcm, params) < 0) return false;
  // The device may have taken other sizes than those asked for, so the shape gets the real ones.
  snd_pcm_hw_params_get_period_size(params, &shape.period, &dir);
  snd_pcm_hw_params_get_buffer_size(params, &shape.buffer);
  // Playback starts at two queued periods, a level that a smaller buffer could never reach.
  return shape.period > 0 && shape.buffer >= 2 * shape.period;
}

// Start and wake-up thresholds: playback starts once two periods are queued.
bool SetSoftware(snd_pcm_t* pcm, const SoundShape& shape, snd_pcm_uframes_t start) {
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  // Loads the current settings first, so that only the two thresholds differ, and the last call
  // puts them into effect. A waiting loop is then woken once a whole period can be moved.
  return snd_pcm_sw_params_current(pcm, sw) >= 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm, sw, start) >= 0 &&
         snd_pcm_sw_params_set_avail_min(pcm, sw, shape.period) >= 0 &&
         snd_pcm_sw_params(pcm, sw) >= 0;
}

// alsa-lib's own messages would add lines of their own to the one the host says.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

PcmOpened OpenPcm(const std::string& name, snd_pcm_stream_t stream) {
  snd_lib_error_set_handler(QuietAlsa);
  PcmOpened opened;
  snd_pcm_t* pcm = nullptr;
  int r = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
  if (r >= 0) {
    opened.pcm.reset(pcm);
    return opened;
  }
  const char* word = StreamWord(stream);
  // Tested before the other direction is tried: a card whose capture is taken may still have its
  // playback free, and would otherwise be reported as the wrong kind of device.
  if (r == -EBUSY) {
    opened.fault = PcmFault::kBusy;
    opened.error = Format("sound device %s is busy: another program has it", name.c_str());
  } else if (OpensOtherWay(name, stream)) {
    opened.fault = PcmFault::kWrongDirection;
    opened.error = Format("sound device %s is not a %s device", name.c_str(), word);
  } else if (r == -ENOENT || r == -ENODEV || r == -ENXIO) {
    // Reached only when the other direction did not open either, so the name itself is taken to be
    // missing.
    opened.fault = PcmFault::kAbsent;
    opened.error = Format("no sound device %s (%s lists the %s devices)", name.c_str(),
                          stream == SND_PCM_STREAM_CAPTURE ? "arecord -L" : "aplay -L", word);
  } else {
    opened.fault = PcmFault::kOther;
    opened.error = Format("cannot open sound device %s for %s: %s", name.c_str(), word,
                          snd_strerror(r));
  }
  return opened;
}

PcmOpened OpenBlockingPcm(const std::string& name, snd_pcm_stream_t stream) {
  PcmOpened opened = OpenPcm(name, stream);
  // A failed open goes back with its fault, and a PCM that is not "hw" goes back as it is, still
  // non-blocking.
  if (!opened.pcm || snd_pcm_type(opened.pcm.get()) != SND_PCM_TYPE_HW) return opened;
  // The first handle must be closed before the second open, which could otherwise find the device
  // held by this very process and wait for it.
  opened.pcm.reset();
  snd_pcm_t* pcm = nullptr;
  int r = snd_pcm_open(&pcm, name.c_str(), stream, 0);
  if (r >= 0) {
    opened.pcm.reset(pcm);
    return opened;
  }
  // The handle is already empty here, so the caller sees a fault and no device.
  opened.fault = PcmFault::kOther;
  opened.error = Format("cannot open sound device %s for %s: %s", name.c_str(),
                        StreamWord(stream), snd_strerror(r));
  return opened;
}

bool SetCaptureShape(snd_pcm_t* pcm, const std::string& name, SoundShape& shape,
                     std::string& error) {
  HwParams params = AnyParams(pcm);
  if (!params ||
      snd_pcm_hw_params_set_access(pcm, params.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
    error = Format("sound device %s takes no interleaved reads", name.c_str());
    return false;
  }
  // Cleared so that, after the loop, this value can only mean that no format was accepted.
  shape.format = SND_PCM_FORMAT_UNKNOWN;
  for (snd_pcm_format_t format : kLoopFormats) {
    // A refused format leaves the parameters as they were, so the next one can be tried on the
    // same container.
    if (snd_pcm_hw_params_set_format(pcm, params.get(), format) < 0) continue;
    shape.format = format;
    break;
  }
  if (shape.format == SND_PCM_FORMAT_UNKNOWN) {
    error = Format("sound device %s has no sample format the loop converts (it offers %s)",
                   name.c_str(), OfferedFormats(pcm).c_str());
    return false;
  }
  int dir = 0;
  // Asks for the shape's channel count and takes the nearest: from 2, a mono microphone gives 1,
  // while a device with at least four gives 4 and is refused. The start threshold of 1 lets the
  // first read start the capture.
  if (snd_pcm_hw_params_set_channels_near(pcm, params.get(), &shape.channels) < 0 ||
      shape.channels > 2 ||
      snd_pcm_hw_params_set_rate_near(pcm, params.get(), &shape.rate, &dir) < 0 ||
      !SetTiming(pcm, params.get(), shape, kCapturePeriods) || !SetSoftware(pcm, shape, 1)) {
    error = Format("sound device %s takes neither one nor two channels at a usable rate",
                   name.c_str());
    return false;
  }
  return true;
}

bool SetPlaybackShape(snd_pcm_t* pcm, const std::string& name, SoundShape& shape,
                      std::string& error) {
  HwParams params = AnyParams(pcm);
  // The order matters: each step runs only if the one before succeeded, and the start threshold is
  // computed after SetTiming has replaced shape.period with this device's own. A period of 480
  // frames gives a threshold of 960.
  bool ok = params &&
            snd_pcm_hw_params_set_access(pcm, params.get(), SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, params.get(), shape.format) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, params.get(), shape.channels) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm, params.get(), shape.rate, 0) >= 0 &&
            SetTiming(pcm, params.get(), shape, kPlaybackPeriods) &&
            SetSoftware(pcm, shape, 2 * shape.period);
  if (!ok)
    error = Format("sound device %s cannot play %s, %u channel%s at %u Hz", name.c_str(),
                   snd_pcm_format_name(shape.format), shape.channels,
                   shape.channels == 1 ? "" : "s", shape.rate);
  return ok;
}

}  // namespace vhost
