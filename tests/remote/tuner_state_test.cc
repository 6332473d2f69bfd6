// The host's record of its tuner: parsed, refused, read only from a live host, and said.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "record_look.h"
#include "testutil.h"
#include "tuner_state.h"
#include "tuner_watch.h"
#include "tuner_words.h"

namespace fmremote {
namespace {

// Follows a tuner record from its text to typed state, to the remote's words and to the waits
// built on it. kFull feeds the parsing, wording and refusal tests, so a value changed here must be
// changed in what those three expect. The file tests write records at TunerStatePath in a
// temporary directory and read them back through ReadTunerState, AwaitRecord or TunerWatch. They
// use real processes, their own or forked ones, because a record counts only while the host whose
// pid it is filed under is alive.
constexpr char kFull[] =
    "vidora-tuner 1\npid 4242\nseq 17\ntuned 9\nfrequency 95.000\nmuted 0\n"
    "device radio /dev/radio0\nsignal 100\nstereo 1\nrefused 200.000 0.520 108.000\n"
    "rds-pi 0x1234\nrds-ps  95000.0\nrds-pty Info\nrds-rt An example of Radio Text\n"
    "volume 0.250\naudio on hw:1,0 -> default\n";

// The frequencies are compared exactly: "0.520" must become the very double of the literal 0.52,
// which a detour through float would not give.
TEST(TunerRecord, EveryKeyIsRead) {
  std::optional<TunerState> s = ParseTunerState(kFull);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pid, 4242);
  EXPECT_EQ(s->seq, 17u);
  EXPECT_EQ(s->tuned, 9u);
  EXPECT_EQ(s->frequencyMHz, 95.0);
  EXPECT_EQ(s->muted, false);
  // A value runs to the end of its line, inner blanks included. The key is the first word alone,
  // so "audio on hw:1,0 -> default" below likewise keeps its "on".
  EXPECT_EQ(s->device, "radio /dev/radio0");
  EXPECT_EQ(s->signal, 100);
  EXPECT_EQ(s->stereo, true);
  ASSERT_TRUE(s->refused);
  EXPECT_EQ(s->refused->mhz, 200.0);
  EXPECT_EQ(s->refused->minMHz, 0.52);
  EXPECT_EQ(s->refused->maxMHz, 108.0);
  EXPECT_EQ(s->rdsPi, 0x1234u);
  // kFull has two blanks after rds-ps: the first parts key from value, the second belongs to the
  // name.
  EXPECT_EQ(s->rdsPs, " 95000.0") << "the name's own leading blank is kept";
  EXPECT_EQ(s->rdsPty, "Info");
  EXPECT_EQ(s->rdsRt, "An example of Radio Text");
  EXPECT_EQ(s->volume, 0.25);
  EXPECT_EQ(s->audio, "on hw:1,0 -> default");
}

TEST(TunerRecord, AbsentKeysStayUnknownAndUnknownKeysAreSkipped) {
  // The unknown key stands before "tuned", so the parser has to carry on past it and not merely
  // stop there without complaint.
  std::optional<TunerState> s =
      ParseTunerState("vidora-tuner 1\npid 7\nseq 1\nlater-key some value\ntuned 0\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tuned, 0u);
  EXPECT_FALSE(s->frequencyMHz);
  EXPECT_FALSE(s->muted);
  EXPECT_FALSE(s->signal);
  EXPECT_FALSE(s->stereo);
  EXPECT_FALSE(s->refused);
  EXPECT_TRUE(s->rdsPs.empty());
}

// The first four cases fail on the opening line, the others on one bad value under a good opening
// line. A bad value of a known key refuses the whole text, while an unknown key is skipped. The
// bounds are tight: signal 100 is read above and 101 is refused here, and rds-pi takes 0x1234 but
// neither a fifth digit nor a missing 0x.
TEST(TunerRecord, WhatIsNoRecordIsRefused) {
  const char* cases[] = {
      "",
      "vidora-tuner 2\npid 7\n",
      "vidora-tuner 1",  // the first line not ended
      "pid 7\nvidora-tuner 1\n",
      "vidora-tuner 1\nfrequency 95,000\n",
      "vidora-tuner 1\nfrequency nan\n",
      "vidora-tuner 1\nmuted yes\n",
      "vidora-tuner 1\nsignal 101\n",
      "vidora-tuner 1\nsignal -1\n",
      "vidora-tuner 1\ntuned -3\n",
      "vidora-tuner 1\nrefused 200.000 0.520\n",
      "vidora-tuner 1\nrds-pi 0x12345\n",
      "vidora-tuner 1\nrds-pi 1234\n",
      "vidora-tuner 1\nvolume 1.5\n",
      "vidora-tuner 1\npid 0\n",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseTunerState(text)) << text;
}

TEST(TunerRecord, ControlCharactersInTextsBecomeSpaces) {
  // The literal is split after \x7f and \x9b because a hex escape swallows every hex digit that
  // follows, and c and d are such digits. ESC, DEL and the carriage return each become one space.
  // So does the pair c2 9b, which is a single control character in UTF-8, while c3 a9 is a letter
  // and stays.
  std::optional<TunerState> s =
      ParseTunerState("vidora-tuner 1\nrds-rt a\x1b[2Jb\x7f" "c\xc2\x9b" "d\xc3\xa9\r\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->rdsRt, "a [2Jb c d\xc3\xa9 ");
}

TEST(TunerWords, TheRecordInTheRemotesWords) {
  // Stations are keyed in hundredths of a MHz: the record's 95.000 is looked up as 9500. 88.000
  // has no entry, so its case has no name in brackets, and the signal and stereo it lacks are left
  // out too.
  StationList stations({{9500, "Radio Sud", 1}, {10170, "Radio Nord", 2}});
  struct Case {
    const char* record;
    const char* said;
  } cases[] = {
      {kFull,
       "95.00 MHz unmuted (Radio Sud), signal 100%, stereo, \" 95000.0\" (Info) \u2014 An "
       "example of Radio Text"},
      {"vidora-tuner 1\nfrequency 101.700\nmuted 1\nsignal 0\nstereo 0\n",
       "101.70 MHz muted (Radio Nord), signal 0%, mono"},
      {"vidora-tuner 1\nfrequency 88.000\nmuted 0\n", "88.00 MHz unmuted"},
      {"vidora-tuner 1\ntuned 0\n", "nothing tuned yet"},
  };
  for (const Case& c : cases) {
    std::optional<TunerState> s = ParseTunerState(c.record);
    ASSERT_TRUE(s) << c.record;
    EXPECT_EQ(DescribeTuner(*s, stations), c.said);
  }
}

TEST(TunerWords, TheStationIsRdsNameElseTheStationsFiles) {
  StationList stations({{9500, "Radio Sud", 1}});
  TunerState s;
  s.frequencyMHz = 95.0;
  EXPECT_EQ(TunerStationName(s, stations), "Radio Sud");
  s.rdsPs = "  INTER ";
  EXPECT_EQ(TunerStationName(s, stations), "INTER");
  // Eight blanks do not count as a name, and 96.0 has no entry to fall back on, so the result is
  // empty.
  s.rdsPs = "        ";
  s.frequencyMHz = 96.0;
  EXPECT_EQ(TunerStationName(s, stations), "");
}

TEST(TunerWords, ARefusalNamesTheRangeAndOnlyItsOwnTuning) {
  std::optional<TunerState> s = ParseTunerState(kFull);
  ASSERT_TRUE(s);
  // 20000 is the refused 200.000 MHz in hundredths. The same record says the tuner is at 95.000,
  // and that frequency must not be taken for the refused one.
  EXPECT_TRUE(RefusedAt(*s, 20000));
  EXPECT_FALSE(RefusedAt(*s, 9500));
  EXPECT_EQ(DescribeRefusal(*s->refused),
            "200.00 MHz is outside the radio's range, 0.520 to 108.000 MHz");
}

// A record is read only from a live host, and only if it is that host's.
TEST(TunerRecordFile, OnlyALiveHostsOwnRecordIsRead) {
  testutil::TempCwd dir;
  std::string socket = (dir.Path() / "BROOKTREE").string();
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // This record is well formed and carries the right pid, so only the host's death can be the
  // reason for refusing it.
  testutil::WriteFile(TunerStatePath(socket, dead),
                      "vidora-tuner 1\npid " + std::to_string(dead) + "\ntuned 1\n");
  EXPECT_FALSE(ReadTunerState(socket, dead)) << "a dead host's record counts for nothing";

  pid_t self = ::getpid();
  EXPECT_FALSE(ReadTunerState(socket, self)) << "no record at all";
  testutil::WriteFile(TunerStatePath(socket, self), "vidora-tuner 1\npid 1\ntuned 1\n");
  EXPECT_FALSE(ReadTunerState(socket, self)) << "the record of another pid under this name";
  testutil::WriteFile(TunerStatePath(socket, self),
                      "vidora-tuner 1\npid " + std::to_string(self) + "\ntuned 3\n");
  std::optional<TunerState> read = ReadTunerState(socket, self);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tuned, 3u);
}

// A one-shot command waits for its tuning's record by looking again: a record that comes later,
// replaced by a rename as the host does it, is seen; a host that ends without it ends the wait at
// once, not at the deadline.
TEST(TunerRecordFile, ALookedForRecordIsSeenWhenItComesAndAnEndedHostEndsTheWait) {
  using namespace std::chrono_literals;
  testutil::TempCwd dir;
  const std::string socket = (dir.Path() / "BROOKTREE").string();
  const pid_t self = ::getpid();
  const std::string path = TunerStatePath(socket, self);
  testutil::WriteFile(path, "vidora-tuner 1\npid " + std::to_string(self) + "\ntuned 1\n");
  std::thread publisher([&] {
    std::this_thread::sleep_for(40ms);
    // The new record is written aside and renamed into place, so a look finds either the old one
    // or the whole new one, never half a file.
    testutil::WriteFile(path + ".new", "vidora-tuner 1\npid " + std::to_string(self) + "\ntuned 2\n");
    std::filesystem::rename(path + ".new", path);
  });
  RecordLook look(socket, self);
  std::optional<TunerState> last;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  EXPECT_TRUE(AwaitRecord(look, deadline, [](const TunerState& s) { return s.tuned == 2u; }, &last));
  publisher.join();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->tuned, 2u);

  // The pipe holds the child alive: its read returns once the last write end is closed. That is
  // why the child closes its own copy of ends[1], without which it would wait for itself for ever.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t host = ::fork();
  if (host == 0) {  // a host that publishes once, then ends when told
    char go;
    ::close(ends[1]);
    testutil::WriteFile(TunerStatePath(socket, ::getpid()),
                        "vidora-tuner 1\npid " + std::to_string(::getpid()) + "\ntuned 1\n");
    [[maybe_unused]] ssize_t n = ::read(ends[0], &go, 1);
    ::_exit(0);
  }
  ::close(ends[0]);
  // This host never gets past tuned 1, so only its end can finish the wait. It is reaped after
  // AwaitRecord returns, so the end must be noticed while the child is still a zombie.
  RecordLook other(socket, host);
  std::thread ender([&] {
    std::this_thread::sleep_for(40ms);
    ::close(ends[1]);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(AwaitRecord(other, start + 60s, [](const TunerState& s) { return s.tuned == 2u; }, &last));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the wait ended with the host";
  ender.join();
  ::waitpid(host, nullptr, 0);
}

// The watch wakes for a record written or replaced, its own host's or another's, and not for the
// temporary file a host writes before renaming it over its record (a scan waits once a step, not
// three times).
TEST(TunerRecordWatch, WakesForRecordsAndNotForTheirTemporaries) {
  testutil::TempCwd dir;
  std::string socket = (dir.Path() / "BROOKTREE").string();
  pid_t self = ::getpid();
  std::string record = TunerStatePath(socket, self);
  TunerWatch watch(socket, self);
  ASSERT_TRUE(watch.Watching());
  // Makes a fresh deadline at each call; one computed once would have passed by the later waits.
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(100); };
  testutil::WriteFile(record + ".new", "vidora-tuner 1\ntuned 1\n");
  EXPECT_FALSE(watch.Await(soon()).Any()) << "the temporary file woke the watch";
  ASSERT_EQ(std::rename((record + ".new").c_str(), record.c_str()), 0);
  // The rename touches two names at once: the .new file goes and the record appears. Only the
  // second may be reported.
  TunerEvents renamed = watch.Await(soon());
  EXPECT_TRUE(renamed.changed);
  EXPECT_FALSE(renamed.otherHost) << "the temporary's leaving counted as another host's record";
  testutil::WriteFile(TunerStatePath(socket, 1) + ".new", "vidora-tuner 1\n");
  EXPECT_FALSE(watch.Await(soon()).Any()) << "another host's temporary woke the watch";
  // Pid 1 plays the other host. The text has no pid line, so the watch has to tell whose record it
  // is from the file's name.
  testutil::WriteFile(TunerStatePath(socket, 1), "vidora-tuner 1\n");
  EXPECT_TRUE(watch.Await(soon()).otherHost);
}

}  // namespace
}  // namespace fmremote
