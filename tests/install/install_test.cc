// make install lays out the programs, the plug-ins and the manual pages under PREFIX and
// DESTDIR; the pages render without a warning and say what --help says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <vector>

#include "process.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::Finished;

// Checks the install step and the manual pages by running the real tools: cmake, make, man and the
// built programs. The install test lays everything out under a temporary DESTDIR, compares the
// full list of files, then starts the installed programs from there. The page tests read the pages
// from the build directory, once as rendered by man and once as source, to compare them with the
// output of --help.
const char* const kPages[] = {"vidora-host", "fmremote"};

fs::path ManualPage(const std::string& program) {
  return fs::path(BUILD_DIR) / "man" / (program + ".1");
}

// A file that cannot be examined gives 0, which is no regular file, so a missing file fails the
// S_ISREG checks without a separate test.
mode_t ModeOf(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST(Install, LaysOutTheProgramsThePluginsAndTheManualPages) {
  testutil::TempDir dest;
  testutil::Command install{CMAKE_PATH, {"--install", BUILD_DIR, "--prefix", "/opt/vidora"}};
  install.env = {{"DESTDIR", dest.Path().string()}};
  Finished run = testutil::Run(install, {}, std::chrono::seconds(120));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  fs::path prefix = dest.Path() / "opt" / "vidora";
  for (const char* program : {"bin/vidora-host", "bin/fmremote"}) {
    SCOPED_TRACE(program);
    mode_t mode = ModeOf(prefix / program);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(mode & 0111, 0111u);  // everyone may run it
  }
  for (const char* program : {"libexec/fmremote/fmremote-mpris", "libexec/fmremote/fmremote-lirc"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(ModeOf(prefix / program) & 0111, 0111u);
  }
  for (const char* file : {"lib/vidora/fmbridge.so", "lib/vidora/snapview.so",
                           "lib/vidora-host/tv-window.so", "lib/vidora-host/sound-loop.so",
                           "share/man/man1/vidora-host.1", "share/man/man1/fmremote.1"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(S_ISREG(ModeOf(prefix / file)));
  }
  // Nothing else, and nothing outside the prefix.
  std::set<std::string> laid;
  for (const auto& entry : fs::recursive_directory_iterator(dest.Path()))
    if (!entry.is_directory()) laid.insert(fs::relative(entry.path(), dest.Path()).string());
  EXPECT_EQ(laid, (std::set<std::string>{
                      "opt/vidora/bin/fmremote", "opt/vidora/bin/vidora-host",
                      "opt/vidora/libexec/fmremote/fmremote-mpris",
                      "opt/vidora/libexec/fmremote/fmremote-lirc",
                      "opt/vidora/share/systemd/user/fmremote-lirc.service",
                      "opt/vidora/share/dbus-1/services/org.mpris.MediaPlayer2.fmremote.service",
                      "opt/vidora/lib/vidora/fmbridge.so", "opt/vidora/lib/vidora/snapview.so",
                      "opt/vidora/lib/vidora-host/tv-window.so",
                      "opt/vidora/lib/vidora-host/sound-loop.so",
                      "opt/vidora/share/man/man1/fmremote.1",
                      "opt/vidora/share/man/man1/vidora-host.1"}));

  // The user unit starts the installed fmremote, wherever the prefix put it.
  std::string unit = testutil::ReadFile(prefix / "share/systemd/user/fmremote-lirc.service");
  EXPECT_NE(unit.find("\nExecStart=/opt/vidora/bin/fmremote lirc\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nWantedBy=default.target\n"), std::string::npos) << unit;
  // systemd looks nowhere under /opt: the install says how to link the unit, in one line.
  EXPECT_NE(run.out.find("systemd does not look in /opt/vidora/share/systemd/user: systemctl "
                         "--user link /opt/vidora/share/systemd/user/fmremote-lirc.service\n"),
            std::string::npos)
      << run.out;
  std::string bus = testutil::ReadFile(
      prefix / "share/dbus-1/services/org.mpris.MediaPlayer2.fmremote.service");
  EXPECT_NE(bus.find("\n[D-BUS Service]\nName=org.mpris.MediaPlayer2.fmremote\n"
                     "Exec=/opt/vidora/bin/fmremote mpris\n"),
            std::string::npos)
      << bus;

  // The installed programs run from there, and the host loads the installed module.
  Finished version = testutil::Run({(prefix / "bin/fmremote").string(), {"--version"}});
  EXPECT_EQ(version.out, testutil::Run({FMREMOTE_PATH, {"--version"}}).out);
  testutil::TempPipeCwd cwd;
  // The installed fmremote finds its installed service: with no bus there, the service itself
  // says so.
  testutil::Command mpris{(prefix / "bin/fmremote").string(), {"mpris"}, cwd.Path()};
  mpris.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (cwd.Path() / "nobus").string()},
               {"XDG_CONFIG_HOME", (cwd.Path() / "config").string()},
               {"XDG_STATE_HOME", (cwd.Path() / "state").string()}};
  Finished noBus = testutil::Run(mpris);
  EXPECT_EQ(noBus.exitCode, 3) << noBus.err;
  EXPECT_NE(noBus.err.find("cannot reach the session bus"), std::string::npos) << noBus.err;
  testutil::Command lirc = mpris;
  lirc.args = {"lirc", "--lircrc", (cwd.Path() / "none").string()};
  Finished noLircrc = testutil::Run(lirc);
  EXPECT_EQ(noLircrc.exitCode, 2) << noLircrc.err;
  EXPECT_NE(noLircrc.err.find("cannot read the lircrc"), std::string::npos) << noLircrc.err;
  Finished host = testutil::Run({(prefix / "bin/vidora-host").string(),
                                 {"--plugin", (prefix / "lib/vidora/fmbridge.so").string(),
                                  "--keys", "x", "--run-for", "0.2"},
                                 cwd.Path()});
  EXPECT_EQ(host.exitCode, 0) << host.err;
  // The installed host finds its installed window object: with no display to open, the object
  // itself says so.
  testutil::Command window{(prefix / "bin/vidora-host").string(),
                          {"--window", "--plugin", (prefix / "lib/vidora/fmbridge.so").string(),
                           "--keys", "x"},
                          cwd.Path()};
  window.env = {{"DISPLAY", ""}};
  Finished noDisplay = testutil::Run(window);
  EXPECT_EQ(noDisplay.exitCode, 2) << noDisplay.err;
  EXPECT_NE(noDisplay.err.find("cannot open the X display"), std::string::npos) << noDisplay.err;
}

// The Makefile's target hands PREFIX and DESTDIR to cmake --install, and strips unless STRIP=0.
TEST(Install, TheMakefileTargetInstallsUnderPrefixAndDestdirStripped) {
  for (const auto& [strip, tail] : {std::pair<const char*, const char*>{nullptr, " --strip\n"},
                                    {"STRIP=1", " --strip\n"},
                                    {"STRIP=0", "\n"}}) {
    SCOPED_TRACE(strip ? strip : "no STRIP");
    std::vector<std::string> args{"-n", "-C", SOURCE_DIR, "install", "BUILD=" BUILD_DIR,
                                  "PREFIX=/opt/x", "DESTDIR=/tmp/staging"};
    if (strip) args.push_back(strip);
    Finished dry = testutil::Run({MAKE_PATH, args});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find(std::string("DESTDIR=\"/tmp/staging\" cmake --install " BUILD_DIR
                                       " --prefix \"/opt/x\"") + tail),
              std::string::npos)
        << dry.out;
  }
}

// The sections of an ELF file, by name, as readelf lists them.
std::set<std::string> Sections(const fs::path& file) {
  Finished run = testutil::Run({READELF_PATH, {"-W", "-S", file.string()}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::set<std::string> names;
  std::regex line("\\]\\s+(\\.[A-Za-z0-9_.]+)\\s");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), line);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// An install with --strip leaves no symbol table and no debugging sections in a program or a
// plug-in, which the build's own files have.
TEST(Install, StrippedProgramsAndPluginsKeepNoSymbolsNorDebugSections) {
  testutil::TempDir dest;
  testutil::Command install{CMAKE_PATH, {"--install", BUILD_DIR, "--prefix", "/usr", "--strip"}};
  install.env = {{"DESTDIR", dest.Path().string()}};
  Finished run = testutil::Run(install, {}, std::chrono::seconds(120));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Sections(FMREMOTE_PATH).count(".debug_info"), 1u) << "the build keeps them";
  for (const char* file : {"bin/vidora-host", "bin/fmremote", "libexec/fmremote/fmremote-mpris",
                           "libexec/fmremote/fmremote-lirc", "lib/vidora/fmbridge.so",
                           "lib/vidora/snapview.so", "lib/vidora-host/tv-window.so"}) {
    SCOPED_TRACE(file);
    std::set<std::string> sections = Sections(dest.Path() / "usr" / file);
    EXPECT_FALSE(sections.empty());
    EXPECT_EQ(sections.count(".symtab"), 0u);
    EXPECT_EQ(sections.count(".debug_info"), 0u);
    EXPECT_EQ(sections.count(".dynsym"), 1u) << "what the loader needs stays";
  }
  // Under /usr, the unit goes where systemd's user manager looks for the system's units.
  EXPECT_TRUE(fs::is_regular_file(dest.Path() / "usr/lib/systemd/user/fmremote-lirc.service"));
  EXPECT_EQ(run.out.find("systemd does not look"), std::string::npos) << run.out;
}

// The unit goes where systemd's user manager looks for the prefix, the bus's service file where
// the session bus does; for a prefix that neither looks in, one line says how to link the unit.
TEST(Install, TheUnitAndTheBusServiceGoWhereTheyAreLookedFor) {
  testutil::TempDir dest;
  const std::string home = (dest.Path() / "home" / "me").string();
  struct Case {
    std::string prefix;
    const char* unitDir;
    bool linkHint;
  };
  const std::vector<Case> cases = {
      {"/usr", "lib/systemd/user", false},
      {"/usr/local", "lib/systemd/user", false},
      {home + "/.local", "share/systemd/user", false},  // systemd's $XDG_DATA_HOME/systemd/user
      {"/opt/radio", "share/systemd/user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    testutil::Command install{CMAKE_PATH, {"--install", BUILD_DIR, "--prefix", c.prefix}};
    install.env = {{"DESTDIR", dest.Path().string()}, {"HOME", home}, {"XDG_DATA_HOME", ""}};
    Finished run = testutil::Run(install, {}, std::chrono::seconds(120));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    fs::path root = dest.Path() / c.prefix.substr(1);
    std::string unit = testutil::ReadFile(root / c.unitDir / "fmremote-lirc.service");
    EXPECT_NE(unit.find("\nExecStart=" + c.prefix + "/bin/fmremote lirc\n"), std::string::npos);
    std::string bus = testutil::ReadFile(
        root / "share/dbus-1/services/org.mpris.MediaPlayer2.fmremote.service");
    EXPECT_NE(bus.find("\nExec=" + c.prefix + "/bin/fmremote mpris\n"), std::string::npos) << bus;
    EXPECT_EQ(run.out.find("systemctl --user link") != std::string::npos, c.linkHint) << run.out;
  }
}

TEST(ManualPages, RenderWithoutAWarning) {
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    // The -l option renders this very file instead of searching for an installed page. Warnings go
    // to standard error, which must therefore stay empty.
    testutil::Command man{MAN_PATH, {"--warnings", "-E", "UTF-8", "-l", ManualPage(page).string()}};
    // A fixed locale and width keep the result independent of the caller's environment.
    man.env = {{"LC_ALL", "C.UTF-8"}, {"MANROFFSEQ", ""}, {"MANWIDTH", "80"}};
    Finished run = testutil::Run(man);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES",
                                "ENVIRONMENT", "EXIT STATUS"})
      EXPECT_NE(run.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    // The placeholder must have been filled in when the page was built.
    EXPECT_EQ(run.out.find("@PROJECT_VERSION@"), std::string::npos);
  }
}

// Each option and each exit code of --help is in the page, and no page lists a code that
// --help does not.
TEST(ManualPages, SayWhatHelpSays) {
  for (const auto& [page, program] : {std::pair{"vidora-host", HOST_PATH}, {"fmremote", FMREMOTE_PATH}}) {
    SCOPED_TRACE(page);
    std::string help = testutil::Run({program, {"--help"}}).out;
    std::string source = testutil::ReadFile(ManualPage(page));
    ASSERT_FALSE(help.empty());
    std::regex option("--[a-z][a-z0-9-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
      // The page source writes each hyphen of an option as "\-", so "--run-for" is looked up as
      // "\-\-run\-for".
      std::string spelled = std::regex_replace(it->str(), std::regex("-"), "\\-");
      EXPECT_NE(source.find(spelled), std::string::npos) << it->str();
    }
    std::set<std::string> helpCodes, pageCodes;
    // Matches a line that starts with two spaces, one digit and two more spaces.
    std::regex helpCode("\\n  ([0-9])  ");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), helpCode); it != std::sregex_iterator(); ++it)
      helpCodes.insert((*it)[1]);
    // Throws, and so fails the test, if the page has no such section.
    std::string exitStatus = source.substr(source.find(".SH EXIT STATUS"));
    // The search starts at 4 to step over the section's own ".SH"; if no section follows, the rest
    // of the page is kept.
    exitStatus = exitStatus.substr(0, exitStatus.find(".SH", 4));
    std::regex pageCode("\\.B ([0-9])\\n");
    for (auto it = std::sregex_iterator(exitStatus.begin(), exitStatus.end(), pageCode);
         it != std::sregex_iterator(); ++it)
      pageCodes.insert((*it)[1]);
    // Two empty sets would compare equal, so a change in the layout of --help must fail here.
    EXPECT_FALSE(helpCodes.empty());
    EXPECT_EQ(pageCodes, helpCodes);
  }
}

}  // namespace
