// The sound loop on alsa-lib's own plug-ins (sound_fixture.h): what reaches the output, sample
// for sample, with the volume, the mute and its fade; the faults that stop the host at start,
// with its exit status; the radio's own card found in sysfs; the count of recovered faults.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_tally.h"
#include "host_run.h"
#include "loaded_sound.h"
#include "radio_sound.h"
#include "sound_fixture.h"
#include "sound_gain.h"
#include "sound_latency.h"
#include "sound_loop.h"
#include "test_paths.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;
using soundtest::ReadSamples;
using soundtest::Tone;
using soundtest::WriteSamples;
using vhost::SoundLoop;

class SoundLoopTest : public testing::Test {
 protected:
  void SetUp() override { soundtest::UsePrivateConfig(dir_.Path()); }

  // A loop from a second of the tone (in `Sample`s) to a recording; devices "tone"/"record" or
  // their float-only kin.
  template <typename Sample>
  std::unique_ptr<SoundLoop> Loop(const char* capture = "tone", const char* playback = "record") {
    WriteSamples(in_, Tone<Sample>(soundtest::kRate));
    std::string error;
    auto loop = SoundLoop::Open(
        {std::string(capture) + ":" + in_.string(), std::string(playback) + ":" + out_.string()},
        error);
    EXPECT_TRUE(loop) << error;
    if (loop) {
      EXPECT_EQ(loop->Shape().rate, soundtest::kRate);
      EXPECT_EQ(loop->Shape().channels, 2u);
      period_ = loop->Shape().period;
    }
    return loop;
  }
  static void Pump(SoundLoop& loop, int periods) {
    for (int i = 0; i < periods; ++i) ASSERT_TRUE(loop.Pump());
  }
  // What was played, stereo frames as one sample each (both channels are checked alike), after
  // the period of silence the output starts with.
  template <typename Sample>
  std::vector<Sample> Played() {
    std::vector<Sample> all = ReadSamples<Sample>(out_);
    std::vector<Sample> left;
    for (size_t i = 0; i + 1 < all.size(); i += 2) {
      EXPECT_EQ(all[i], all[i + 1]) << "frame " << i / 2;
      left.push_back(all[i]);
    }
    EXPECT_GE(left.size(), period_);
    for (size_t i = 0; i < std::min(left.size(), period_); ++i) EXPECT_EQ(left[i], 0) << i;
    left.erase(left.begin(), left.begin() + static_cast<long>(std::min(left.size(), period_)));
    return left;
  }
  template <typename Sample>
  static Sample Captured(size_t frame) {
    return Tone<Sample>(frame + 1)[2 * frame];
  }

  TempDir dir_;
  fs::path in_ = dir_.Path() / "in.raw";
  fs::path out_ = dir_.Path() / "out.raw";
  size_t period_ = 0;
};

TEST_F(SoundLoopTest, CopiesTheCapturedToneSampleForSample) {
  auto loop = Loop<int16_t>();
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->Shape().format, SND_PCM_FORMAT_S16);
  EXPECT_EQ(period_, soundtest::kRate / 100);  // 10 ms
  Pump(*loop, 40);
  EXPECT_EQ(loop->State(), "on tone:" + in_.string() + " -> record:" + out_.string());
  loop.reset();  // closes the recording
  std::vector<int16_t> played = Played<int16_t>();
  std::vector<int16_t> tone = Tone<int16_t>(played.size());
  ASSERT_EQ(played.size(), 40 * period_);
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], tone[2 * i]) << "frame " << i;
}

// The gain moves from 1 to the volume along a straight 5 ms ramp, then holds it exactly.
TEST_F(SoundLoopTest, VolumeIsAGainAppliedInTheLoop) {
  auto loop = Loop<int16_t>();
  ASSERT_TRUE(loop);
  loop->SetVolume(0.5);
  EXPECT_EQ(loop->Volume(), 0.5);
  Pump(*loop, 10);
  loop.reset();
  std::vector<int16_t> played = Played<int16_t>();
  std::vector<int16_t> tone = Tone<int16_t>(played.size());
  const size_t fade = soundtest::kRate / 200;
  for (size_t i = 0; i < played.size(); ++i) {
    double gain = i < fade ? 1.0 - 0.5 * static_cast<double>(i + 1) / fade : 0.5;
    ASSERT_NEAR(played[i], tone[2 * i] * gain, 1.0) << "frame " << i;
  }
}

TEST_F(SoundLoopTest, VolumeIsKeptWithinZeroToOne) {
  auto loop = Loop<int16_t>();
  ASSERT_TRUE(loop);
  loop->SetVolume(1.5);
  EXPECT_EQ(loop->Volume(), 1.0);
  loop->SetVolume(-1);
  EXPECT_EQ(loop->Volume(), 0.0);
}

// A mute that comes between two periods: the next one fades out within its first 5 ms and
// every frame after is silent; the unmute fades the tone in over 5 ms, then it is whole again.
TEST_F(SoundLoopTest, MuteIsSilentWithinOnePeriodAndUnmuteFadesBackIn) {
  auto loop = Loop<int16_t>();
  ASSERT_TRUE(loop);
  Pump(*loop, 10);
  loop->SetMuted(true);
  Pump(*loop, 10);
  loop->SetMuted(false);
  Pump(*loop, 10);
  loop.reset();
  std::vector<int16_t> played = Played<int16_t>();
  std::vector<int16_t> tone = Tone<int16_t>(played.size());
  ASSERT_EQ(played.size(), 30 * period_);
  const size_t fade = soundtest::kRate / 200, muteAt = 10 * period_, unmuteAt = 20 * period_;
  ASSERT_LT(fade, period_);
  for (size_t i = 0; i < played.size(); ++i) {
    double gain = 1.0;
    if (i >= muteAt && i < unmuteAt) {
      gain = std::max(0.0, 1.0 - static_cast<double>(i - muteAt + 1) / fade);
    } else if (i >= unmuteAt) {
      gain = std::min(1.0, static_cast<double>(i - unmuteAt + 1) / fade);
    }
    ASSERT_NEAR(played[i], tone[2 * i] * gain, 1.0) << "frame " << i;
    if (i >= muteAt + period_ && i < unmuteAt) {
      ASSERT_EQ(played[i], 0) << "frame " << i;
    }
  }
}

TEST_F(SoundLoopTest, FloatOnlyDevicesAreLoopedInFloat) {
  auto loop = Loop<float>("floattone", "floatrecord");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->Shape().format, SND_PCM_FORMAT_FLOAT);
  loop->SetVolume(0.25);
  Pump(*loop, 10);
  loop.reset();
  std::vector<float> played = Played<float>();
  std::vector<float> tone = Tone<float>(played.size());
  const size_t fade = soundtest::kRate / 200;
  ASSERT_EQ(played.size(), 10 * period_);
  for (size_t i = fade; i < played.size(); ++i)
    ASSERT_FLOAT_EQ(played[i], tone[2 * i] * 0.25f) << "frame " << i;
}

// On its own thread, driven from another: what the host does (TSan watches the two).
TEST_F(SoundLoopTest, RunsOnItsOwnThreadUntilDestroyed) {
  WriteSamples(in_, Tone<int16_t>(soundtest::kRate));
  std::string error;
  auto loop = SoundLoop::Open({"tone:" + in_.string(), "silent"}, error);
  ASSERT_TRUE(loop) << error;
  loop->Start();
  for (int i = 0; i < 100; ++i) {
    loop->SetMuted(i % 2 == 0);
    loop->SetVolume(i / 100.0);
    EXPECT_EQ(loop->State(), "on tone:" + in_.string() + " -> silent");
  }
  loop.reset();
}

// --- the faults that stop the host at start -----------------------------------------------

struct StartFault {
  std::string capture, playback;
  std::string message;  // the one line on stderr, after "vidora-host: "
};
void PrintTo(const StartFault& f, std::ostream* os) { *os << f.capture << " -> " << f.playback; }

class SoundStartFault : public testing::TestWithParam<StartFault> {
 protected:
  void SetUp() override { soundtest::UsePrivateConfig(dir_.Path()); }
  TempDir dir_;
};

TEST_P(SoundStartFault, StopsTheHostWithOneLineAndStatusFour) {
  WriteSamples(dir_.Path() / "in.raw", Tone<int16_t>(480));
  auto name = [&](std::string device) {
    return device == "tone" ? "tone:" + (dir_.Path() / "in.raw").string() : device;
  };
  Finished run = RunHost({"--plugin", kProbeA, "--keys", "", "--run-for", "0", "--audio",
                          name(GetParam().capture), "--audio-out", name(GetParam().playback)},
                         dir_.Path());
  EXPECT_EQ(run.ExitStatus(), 4);
  EXPECT_EQ(run.err, "vidora-host: " + GetParam().message + "\n");
  EXPECT_EQ(run.out, "");  // no module was loaded
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundStartFault,
    testing::Values(
        StartFault{"nosuch", "silent", "no sound device nosuch (arecord -L lists the capture devices)"},
        StartFault{"playonly", "silent", "sound device playonly is not a capture device"},
        StartFault{"mulawonly", "silent",
                   "sound device mulawonly has no sample format the loop converts (it offers "
                   "MU_LAW)"},
        StartFault{"tone", "nosuch", "no sound device nosuch (aplay -L lists the playback devices)"},
        StartFault{"tone", "captureonly", "sound device captureonly is not a playback device"},
        StartFault{"tone", "mulawonly",
                   "sound device mulawonly cannot play S16_LE, 2 channels at 48000 Hz"}));

TEST(SoundOff, NoneAndNoDeviceRunNoLoop) {
  TempDir dir;
  soundtest::UsePrivateConfig(dir.Path());
  for (auto extra : {std::vector<std::string>{}, {"--audio", "none"}}) {
    std::vector<std::string> args{"--plugin", kProbeA, "--keys", "", "--run-for", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    Finished run = RunHost(args, dir.Path());
    EXPECT_EQ(run.ExitStatus(), 0);
    EXPECT_EQ(run.out.find("sound:"), std::string::npos) << run.out;
  }
}

// --- the loop's own object, sound-loop.so ------------------------------------------------------

std::string MapsOf(pid_t pid) { return testutil::ReadFile("/proc/" + std::to_string(pid) + "/maps"); }

// alsa-lib comes into the host with the object, and only when a loop is asked for.
TEST(SoundObject, LoadedWithAlsaLibOnlyWhenASoundLoopRuns) {
  TempDir dir;
  soundtest::UsePrivateConfig(dir.Path());
  WriteSamples(dir.Path() / "in.raw", Tone<int16_t>(soundtest::kRate));
  struct Case {
    std::vector<std::string> extra;
    bool loaded;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"--audio", "none"}, false},
      {{"--audio", "tone:" + (dir.Path() / "in.raw").string(), "--audio-out", "silent"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded ? "with a loop" : "without");
    std::vector<std::string> args{"--plugin", kProbeA, "--keys", "x"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    testutil::Process host(HostCommand(args, dir.Path()));
    ASSERT_TRUE(host.WaitForOutput("probe a: init hwnd=0 ")) << host.Out() << host.Err();
    const std::string maps = MapsOf(host.Pid());
    for (const char* library : {"libasound", "sound-loop.so"})
      EXPECT_EQ(maps.find(library) != std::string::npos, c.loaded) << library << "\n" << maps;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait().ExitStatus(), 0);
  }
}

// A copy of the host whose lib/vidora-host/sound-loop.so is missing or not its own stops at
// start, before any module, with one line and the sound's exit status.
TEST(SoundObject, AnObjectMissingOrNotTheHostsStopsTheHostWithOneLine) {
  ASSERT_TRUE(fs::is_regular_file(vhost::SoundObjectPath(kHostBin)));
  struct Case {
    const char* name;
    const char* object;   // copied to the object's place, or written there as text, or none
    const char* message;  // on the line that ends stderr
  };
  const std::vector<Case> cases = {
      {"no object", nullptr, "vidora-host: --audio: cannot load the sound loop: "},
      {"a file that is no shared object", "", "vidora-host: --audio: cannot load the sound loop: "},
      {"a shared object without the loop's table", kProbeB.c_str(),
       "sound-loop.so is not this host's sound loop (no SoundObjectCalls of its version)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    soundtest::UsePrivateConfig(dir.Path());
    const fs::path host = dir.Path() / "bin" / "vidora-host";
    fs::create_directories(host.parent_path());
    fs::copy_file(kHostBin, host);
    const fs::path object = vhost::SoundObjectPath(host.string());
    ASSERT_EQ(object, dir.Path() / "lib" / "vidora-host" / "sound-loop.so");
    fs::create_directories(object.parent_path());
    if (c.object != nullptr && *c.object == '\0') testutil::WriteFile(object, "not a shared object\n");
    if (c.object != nullptr && *c.object != '\0') fs::copy_file(c.object, object);
    WriteSamples(dir.Path() / "in.raw", Tone<int16_t>(480));
    testutil::Command command{host.string(),
                              {"--plugin", kProbeA, "--keys", "", "--run-for", "0", "--audio",
                               "tone:" + (dir.Path() / "in.raw").string(), "--audio-out", "silent"},
                              dir.Path()};
    const Finished end = testutil::Run(command);
    EXPECT_EQ(end.ExitStatus(), 4) << end.err;
    EXPECT_EQ(end.err.find('\n'), end.err.size() - 1) << end.err;
    EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
    EXPECT_EQ(end.out, "");  // no module was loaded
  }
}

// --- the gain's ramp and the tally, alone ---------------------------------------------------

TEST(GainRamp, MovesAlongAStraightLineAndRestartsFromWhereItIs) {
  vhost::GainRamp ramp(4);
  std::vector<int16_t> dc(10, 10000);
  ramp.SetTarget(0);
  ramp.Apply(dc.data(), 2, 1);  // halfway down
  ramp.SetTarget(1);            // back up from 0.5, in four steps
  ramp.Apply(dc.data() + 2, 8, 1);
  EXPECT_EQ(dc, (std::vector<int16_t>{7500, 5000, 6250, 7500, 8750, 10000, 10000, 10000, 10000,
                                      10000}));
  EXPECT_EQ(ramp.Level(), 1.0f);
}

TEST(GainRamp, EveryChannelOfAFrameGetsTheSameGainAndExtremesStayInRange) {
  vhost::GainRamp ramp(2, 0.5f);
  std::vector<int32_t> frames{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  ramp.Apply(frames.data(), 2, 2);
  EXPECT_EQ(frames, (std::vector<int32_t>{1073741824, -1073741824, 1073741824, -1073741824}));
}

TEST(FaultTally, TellsTheFirstAtOnceThenAtMostOnceAMinuteWithTheCount) {
  using Clock = vhost::FaultTally::Clock;
  using std::chrono::seconds;
  vhost::FaultTally tally("overruns or underruns");
  Clock::time_point t0{};
  EXPECT_EQ(tally.Due(t0), "");
  tally.Note();
  EXPECT_EQ(tally.Due(t0), "sound: overruns or underruns recovered: 1 (1 in all)");
  for (int i = 0; i < 5; ++i) tally.Note();
  EXPECT_EQ(tally.Due(t0 + seconds(59)), "");
  EXPECT_EQ(tally.Due(t0 + seconds(60)), "sound: overruns or underruns recovered: 5 (6 in all)");
  EXPECT_EQ(tally.Due(t0 + seconds(200)), "");  // nothing new, nothing said
  tally.Note();
  EXPECT_EQ(tally.Due(t0 + seconds(201)), "sound: overruns or underruns recovered: 1 (7 in all)");
  EXPECT_EQ(tally.Total(), 7u);
}

// The delay's guard, on readings of a queue a look apart (a period of 10 frames; cut past 20
// frames when it lasts, past 30 at once): what passes by is kept, what stays or is far over is
// cut, and a cut starts the count again.
struct GuardCase {
  const char* name;
  std::vector<long> queued;
  std::vector<bool> cut;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class LatencyGuardTable : public testing::TestWithParam<GuardCase> {};

TEST_P(LatencyGuardTable, CutsWhatStaysOverItsBoundOrIsFarOver) {
  vhost::LatencyGuard guard(20, 30);
  std::vector<bool> cut;
  for (long q : GetParam().queued) cut.push_back(guard.Cut(q));
  EXPECT_EQ(cut, GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LatencyGuardTable,
    testing::Values(
        GuardCase{"at-the-bound-never", {20, 20, 20, 10}, {false, false, false, false}},
        GuardCase{"over-once-passes", {25, 10, 25, 10, 25}, {false, false, false, false, false}},
        GuardCase{"over-twice-in-a-row", {25, 25}, {false, true}},
        GuardCase{"a-cut-starts-afresh", {25, 25, 25, 25, 25}, {false, true, false, true, false}},
        GuardCase{"far-over-at-once", {31, 31}, {true, true}},
        GuardCase{"far-over-after-over-cut-once", {25, 31, 25}, {false, true, false}}));

// --- the radio's own card in sysfs ----------------------------------------------------------

struct SysfsCase {
  const char* name;
  std::vector<std::string> cards;  // folders made under devices/, each with its pcm files
  std::string radioDevice;         // the radio's device folder, under devices/
  std::string want;
};
void PrintTo(const SysfsCase& c, std::ostream* os) { *os << c.name; }

class RadioSound : public testing::TestWithParam<SysfsCase> {};

TEST_P(RadioSound, FindsTheCaptureOfTheCardBesideTheRadio) {
  TempDir dir;
  fs::path sys = dir.Path() / "sys", devices = sys / "devices";
  for (const std::string& card : GetParam().cards) fs::create_directories(devices / card);
  fs::create_directories(devices / GetParam().radioDevice / "video4linux/radio0");
  fs::create_directories(sys / "class/video4linux/radio0");
  fs::create_directory_symlink(devices / GetParam().radioDevice,
                               sys / "class/video4linux/radio0/device");
  fs::path dev = dir.Path() / "dev";
  fs::create_directories(dev);
  std::ofstream(dev / "radio0").put('\0');
  fs::create_symlink("radio0", dev / "radio");  // /dev/radio names radio0
  EXPECT_EQ(vhost::RadioSoundDevice((dev / "radio").string(), sys.string()), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RadioSound,
    testing::Values(
        SysfsCase{"usb-sibling-interface",
                  {"usb1/1-1/1-1:1.0/sound/card2/pcmC2D0c", "usb1/1-1/1-1:1.0/sound/card2/pcmC2D0p",
                   "usb1/1-2/1-2:1.0/sound/card1/pcmC1D0c"},
                  "usb1/1-1/1-1:1.2",
                  "hw:2,0"},
        SysfsCase{"pci-function-of-the-same-slot",
                  {"pci0/0000:01:00.1/sound/card1/pcmC1D0c", "pci0/0000:02:00.0/sound/card0/pcmC0D0c"},
                  "pci0/0000:01:00.0",
                  "hw:1,0"},
        SysfsCase{"the-radio-device-itself", {"pci0/0000:03:00.0/sound/card3/pcmC3D1c"},
                  "pci0/0000:03:00.0", "hw:3,1"},
        SysfsCase{"playback-only-card-is-no-source", {"usb1/1-1/1-1:1.0/sound/card2/pcmC2D0p"},
                  "usb1/1-1/1-1:1.2", ""},
        SysfsCase{"only-other-devices-have-sound", {"usb1/1-2/1-2:1.0/sound/card1/pcmC1D0c"},
                  "usb1/1-1/1-1:1.2", ""}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

}  // namespace
}  // namespace hosttest
