// sound-probe: the kernel guest's ear on the sound loop (tests/kernel/cases.sh). Plays a 1 kHz
// tone into one ALSA device while it records another, both started together, and says what
// arrived: how long after it was played, at which frequency, with which gaps.
//
//   sound-probe PLAY RECORD SECONDS OUT.raw
//     plays 200 ms of silence, then SECONDS of the tone (S16, two channels, 48 kHz) into PLAY;
//     records RECORD meanwhile into OUT.raw and prints one line:
//       sound 812 ms, delay 31.2 ms, 1000.0 Hz, longest gap 0.0 ms, peak 8000
//     or "silence" when nothing came (OUT.raw.report keeps the figures). Exit 0 whatever
//     arrived, 1 when a device fails. The delay is measured on the devices' own clocks: when the
//     tone's first frame left PLAY, when the first loud frame reached RECORD.
//   sound-probe expect tone|silence OUT.raw
//     exit 0 when OUT.raw holds the tone (1 kHz within 1%, no gap longer than a 10 ms period
//     once it came, a delay of at most 50 ms) or only silence; says why not.
#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kRate = 48000, kChannels = 2;
constexpr double kToneHz = 1000, kAmplitude = 8000;
constexpr snd_pcm_uframes_t kPeriod = kRate / 100;
constexpr int kLoud = 200;  // a sample above this is sound, not rounding left by a fade

struct Pcm {
  snd_pcm_t* pcm = nullptr;
  ~Pcm() {
    if (pcm) snd_pcm_close(pcm);
  }
};

bool Open(Pcm& p, const char* name, snd_pcm_stream_t stream) {
  int r = snd_pcm_open(&p.pcm, name, stream, 0);
  if (r >= 0)
    r = snd_pcm_set_params(p.pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                           kRate, 0, 100000);
  // Positions stamped at each update, on one clock for both devices.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (r >= 0 && (r = snd_pcm_sw_params_current(p.pcm, sw)) >= 0 &&
      (r = snd_pcm_sw_params_set_tstamp_mode(p.pcm, sw, SND_PCM_TSTAMP_ENABLE)) >= 0 &&
      (r = snd_pcm_sw_params_set_tstamp_type(p.pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC)) >= 0)
    r = snd_pcm_sw_params(p.pcm, sw);
  if (r < 0) std::fprintf(stderr, "sound-probe: %s: %s\n", name, snd_strerror(r));
  return r >= 0;
}

// The device's clock now, and how many frames lie between its position and the application's:
// queued for playback, or waiting to be read on capture.
struct Position {
  double seconds = 0;
  snd_pcm_uframes_t between = 0;
};
Position Now(snd_pcm_t* pcm) {
  Position at;
  snd_htimestamp_t t{};
  snd_pcm_uframes_t avail = 0;
  if (snd_pcm_htimestamp(pcm, &avail, &t) < 0) return at;
  at.seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_get_params(pcm, &buffer, &period);
  at.between = snd_pcm_stream(pcm) == SND_PCM_STREAM_PLAYBACK ? buffer - std::min(avail, buffer)
                                                               : avail;
  return at;
}

std::vector<int16_t> Signal(size_t silentFrames, size_t toneFrames) {
  std::vector<int16_t> samples(silentFrames * kChannels, 0);
  for (size_t i = 0; i < toneFrames; ++i) {
    auto s = static_cast<int16_t>(
        std::lround(kAmplitude * std::sin(2 * M_PI * kToneHz * static_cast<double>(i) / kRate)));
    samples.insert(samples.end(), kChannels, s);
  }
  return samples;
}

struct Report {
  bool sound = false;
  double delayMs = 0, hz = 0, gapMs = 0, soundMs = 0, gapAtMs = 0;
  int peak = 0;
};

// When each read's last frame was captured, on the device's clock: the frame at index `end - 1`.
struct Read {
  size_t end;
  double seconds;
};

double CapturedAt(const std::vector<Read>& reads, size_t frame) {
  for (const Read& r : reads)
    if (frame < r.end) return r.seconds - static_cast<double>(r.end - 1 - frame) / kRate;
  return 0;
}

// The left channel from the first loud sample on: when it came, its zero crossings, its gaps.
// Gaps count within the tone's length from its first frame, less two periods: its last frames
// are the player's drain, not the loop's.
Report Analyse(const std::vector<int16_t>& recorded, const std::vector<Read>& reads,
               double playedAt, size_t toneFrames) {
  Report r;
  size_t frames = recorded.size() / kChannels, first = frames, last = 0, quiet = 0, longest = 0;
  size_t crossings = 0, firstCross = 0, lastCross = 0;
  for (size_t i = 0; i < frames; ++i) {
    int s = recorded[i * kChannels];
    r.peak = std::max(r.peak, std::abs(s));
    if (first != frames && i + 2 * kPeriod >= first + toneFrames) break;
    if (std::abs(s) > kLoud) {
      if (first == frames) first = i;
      if (quiet > longest) longest = quiet, r.gapAtMs = static_cast<double>(i - first) * 1000 / kRate;
      last = i, quiet = 0;
    } else if (first != frames) {
      ++quiet;  // a gap once it ends in sound again; the quiet tail is the tone's end
    }
    if (i > 0 && first != frames && recorded[(i - 1) * kChannels] < 0 && s >= 0) {
      if (crossings++ == 0) firstCross = i;
      lastCross = i;
    }
  }
  if (first == frames) return r;
  r.sound = true;
  r.delayMs = (CapturedAt(reads, first) - playedAt) * 1000;
  r.soundMs = static_cast<double>(last - first) * 1000 / kRate;
  r.gapMs = static_cast<double>(longest) * 1000 / kRate;
  if (crossings > 1)
    r.hz = static_cast<double>(crossings - 1) * kRate / static_cast<double>(lastCross - firstCross);
  return r;
}

int Run(const char* play, const char* record, double seconds, const char* out) {
  Pcm p, c;
  if (!Open(p, play, SND_PCM_STREAM_PLAYBACK) || !Open(c, record, SND_PCM_STREAM_CAPTURE))
    return 1;
  const size_t silent = kRate / 5, tone = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> signal = Signal(silent, tone);
  const size_t total = silent + tone + kRate / 5;  // the recording outlasts the tone by 200 ms
  std::vector<int16_t> recorded(total * kChannels);
  std::vector<Read> reads;
  double playedAt = 0;  // when the tone's first frame left, on the playback's clock
  int failed = 0, xruns = 0;
  snd_pcm_start(c.pcm);
  std::thread player([&] {
    for (size_t at = 0; at < silent + tone;) {
      snd_pcm_sframes_t n = snd_pcm_writei(p.pcm, &signal[at * kChannels],
                                           std::min<size_t>(kPeriod, silent + tone - at));
      if (n < 0 && (++xruns, n = snd_pcm_recover(p.pcm, static_cast<int>(n), 1)) < 0)
        return void(failed = 1);
      if (n < 0) continue;
      at += static_cast<size_t>(n);
      if (playedAt == 0 && at > silent) {
        Position now = Now(p.pcm);
        playedAt = now.seconds + static_cast<double>(now.between) / kRate -
                   static_cast<double>(at - silent) / kRate;
      }
    }
    snd_pcm_drain(p.pcm);
  });
  for (size_t at = 0; at < total;) {
    snd_pcm_sframes_t n = snd_pcm_readi(c.pcm, &recorded[at * kChannels],
                                        std::min<size_t>(kPeriod, total - at));
    if (n < 0 && (++xruns, n = snd_pcm_recover(c.pcm, static_cast<int>(n), 1)) < 0) {
      failed = 1;
      break;
    }
    if (n <= 0) continue;
    at += static_cast<size_t>(n);
    Position now = Now(c.pcm);
    reads.push_back({at, now.seconds - static_cast<double>(now.between) / kRate});
  }
  player.join();
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(recorded.data()),
             static_cast<std::streamsize>(recorded.size() * sizeof(int16_t)));
  Report r = Analyse(recorded, reads, playedAt, tone);
  std::ofstream(std::string(out) + ".report") << r.sound << ' ' << r.delayMs << ' ' << r.hz << ' '
                                             << r.gapMs << ' ' << r.soundMs << ' ' << r.peak << "\n";
  if (!r.sound) {
    std::printf("silence, peak %d", r.peak);
  } else {
    std::printf("sound %.0f ms, delay %.1f ms, %.1f Hz, longest gap %.1f ms (%.0f ms in), peak %d",
                r.soundMs, r.delayMs, r.hz, r.gapMs, r.gapAtMs, r.peak);
  }
  std::printf(xruns ? ", the probe's own xruns %d\n" : "\n", xruns);
  return failed;
}

int Expect(const std::string& what, const char* file) {
  Report r;
  std::ifstream(std::string(file) + ".report") >> r.sound >> r.delayMs >> r.hz >> r.gapMs >>
      r.soundMs >> r.peak;
  if (what == "silence") {
    if (!r.sound) return 0;
    std::printf("not silent: sound %.0f ms, peak %d\n", r.soundMs, r.peak);
    return 1;
  }
  const char* why = !r.sound                         ? "no sound"
                    : std::fabs(r.hz - kToneHz) > 10 ? "not the 1 kHz tone"
                    : r.gapMs > 10.0                 ? "a gap longer than a period"
                    : r.delayMs > 50.0               ? "a delay over 50 ms"
                    : r.delayMs < 0                  ? "sound before the tone was played"
                                                     : nullptr;
  if (why)
    std::printf("%s: delay %.1f ms, %.1f Hz, longest gap %.1f ms\n", why, r.delayMs, r.hz,
                r.gapMs);
  return why ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "expect") != 0)
    return Run(argv[1], argv[2], std::atof(argv[3]), argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "expect") == 0) return Expect(argv[2], argv[3]);
  std::fprintf(stderr, "usage: sound-probe PLAY RECORD SECONDS OUT.raw | expect tone|silence OUT.raw\n");
  return 2;
}
