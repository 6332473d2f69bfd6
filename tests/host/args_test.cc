// The command line: what is refused (exit 2, a message naming the option), --help, --version.
#include <gtest/gtest.h>

#include "host_run.h"
#include "test_paths.h"

namespace hosttest {
namespace {

// Runs the built host on bad and good command lines and checks its exit status and which stream it
// writes to. A refusal case pairs an argument list with a fragment that stderr has to contain, and
// one parameterised test runs the whole table. Help and version have tests of their own, which
// expect status 0 and their text on stdout. Each run gets a new temporary directory, so no run
// sees what another left there.
struct BadArgs {
  std::vector<std::string> args;
  std::string message;  // a fragment of what stderr must say
};
void PrintTo(const BadArgs& bad, std::ostream* os) {
  // gtest calls this to show a case's parameter. The module's path is printed as MODULE, so the
  // text stays short and does not depend on where the tests were built.
  for (const auto& a : bad.args) *os << ' ' << (a == kProbeA ? "MODULE" : a);
}

class HostArgsRefused : public testing::TestWithParam<BadArgs> {};

TEST_P(HostArgsRefused, ExitsTwoNamingTheProblemAndLoadsNothing) {
  TempDir dir;
  Finished run = RunHost(GetParam().args, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  // No case in the table passes --help itself, so a match has to come from the host's own message.
  EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");  // no module was initialised
}

// There is no name generator, so gtest names the cases by their index, and a row put in the middle
// renumbers those after it. An option given last has no value at all ("--radio needs a value"),
// while "--radio=" has an empty one and gets the option's own message.
INSTANTIATE_TEST_SUITE_P(
    Table, HostArgsRefused,
    testing::Values(
        BadArgs{{}, "no module given"},
        BadArgs{{"--verbose"}, "no module given"},
        BadArgs{{"--plugin"}, "--plugin needs a value"},
        BadArgs{{"--plugin", kProbeA, "--frobnicate"}, "unknown argument '--frobnicate'"},
        BadArgs{{"--plugin", kProbeA, "stray"}, "unknown argument 'stray'"},
        BadArgs{{"--plugin", kProbeA, "--tuner", "0xC3"}, "--tuner takes an even"},
        BadArgs{{"--plugin", kProbeA, "--tuner", "0x1C2"}, "--tuner takes an even"},
        BadArgs{{"--plugin", kProbeA, "--tuner", "c2"}, "not 'c2'"},
        BadArgs{{"--plugin", kProbeA, "--tuner", "-2"}, "--tuner takes an even"},
        BadArgs{{"--plugin", kProbeA, "--tuner="}, "--tuner takes an even"},
        BadArgs{{"--plugin", kProbeA, "--run-for", "-1"}, "--run-for takes a number"},
        BadArgs{{"--plugin", kProbeA, "--run-for", "2s"}, "not '2s'"},
        BadArgs{{"--plugin", kProbeA, "--run-for", "inf"}, "--run-for takes a number"},
        BadArgs{{"--plugin", kProbeA, "--run-for", "nan"}, "--run-for takes a number"},
        BadArgs{{"--plugin", kProbeA, "--run-for"}, "--run-for needs a value"},
        BadArgs{{"--plugin", kProbeA, "--i2c-dev="}, "--i2c-dev needs a device path"},
        BadArgs{{"--plugin", kProbeA, "--tuner", "0xC2", "--i2c-dev", "/dev/null"},
                "cannot go with --i2c-dev"},
        BadArgs{{"--plugin", kProbeA, "--audio="}, "--audio needs an ALSA capture device"},
        BadArgs{{"--plugin", kProbeA, "--audio-out="}, "--audio-out needs an ALSA playback"},
        BadArgs{{"--plugin", kProbeA, "--audio-out", "default"}, "needs --audio DEVICE or --radio"},
        BadArgs{{"--plugin", kProbeA, "--audio", "none", "--audio-out", "default"},
                "needs --audio DEVICE or --radio"},
        BadArgs{{"--plugin", kProbeA, "--radio"}, "--radio needs a value"},
        BadArgs{{"--plugin", kProbeA, "--radio="}, "--radio needs a device path"},
        BadArgs{{"--plugin", kProbeA, "--radio", "/dev/null", "--i2c-dev", "/dev/null"},
                "--radio tunes the simulated card's tuner; it cannot go with --i2c-dev"}));

TEST(HostArgs, HelpListsTheOptionsAndExitCodes) {
  TempDir dir;
  // The first list spells out its type because the braced second one gives the compiler nothing to
  // deduce from.
  for (auto args : {std::vector<std::string>{"--help"}, {"--plugin", kNoPress, "-h"}}) {
    Finished run = RunHost(args, dir.Path());
    EXPECT_EQ(run.ExitStatus(), 0);
    for (const char* part : {"--plugin PATH", "--keys TEXT", "--run-for SECONDS", "--tuner ADDR",
                             "--i2c-dev DEVICE", "--radio DEVICE", "--verbose", "--version",
                             "Exit codes:", "  0  normal end", "  2  bad arguments",
                             "  3  (--radio) the radio device", "--audio DEVICE",
                             "--audio-out DEVICE", "  4  (--audio, --audio-out"})
      EXPECT_NE(run.out.find(part), std::string::npos) << part;
    EXPECT_EQ(run.err, "");
  }
}

TEST(HostArgs, VersionPrintsOneLine) {
  TempDir dir;
  Finished run = RunHost({"--version"}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 0);
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(run.out.rfind("vidora-host ", 0), 0u) << run.out;
  // The first line feed has to be the last character. On empty output both sides would be npos,
  // and only the prefix check above fails.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
}

}  // namespace
}  // namespace hosttest
