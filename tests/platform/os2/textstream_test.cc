// The log streams: CRLF line ends, and writing by others denied.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "forked_child.h"
#include "testutil.h"
#include "textstream.h"

using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// Writes through OpenTextStream, closes or flushes the stream, then reads the file back to see
// which bytes really reached it. The tests cover the translation of line feeds, what each mode
// leaves of an older file, the refusal of a second writer, and the arguments that yield null. The
// fixture gives each test its own working directory, so the name "log" they share starts out
// absent.
class TextStream : public ::testing::Test {
 protected:
  testutil::TempCwd cwd;
};

TEST_F(TextStream, EveryLineFeedReachesTheFileAsCrLf) {
  FILE* f = OpenTextStream("log", "w+");
  ASSERT_NE(f, nullptr);
  // Covers an empty line and a last line without an end: these 6 characters become 9 bytes, as
  // each of the three line feeds gains a carriage return.
  std::fputs("a\nb\n\nc", f);
  std::string big(10000, '\n');  // larger than any internal buffer
  std::fputs(big.c_str(), f);
  std::fclose(f);
  std::string expected = "a\r\nb\r\n\r\nc";
  for (int i = 0; i < 10000; ++i) expected += "\r\n";
  EXPECT_EQ(ReadFile("log"), expected);
}

TEST_F(TextStream, WriteModeEmptiesAppendModeAppends) {
  WriteFile("log", "old\r\n");
  FILE* f = OpenTextStream("log", "a");
  std::fputs("more\n", f);
  std::fclose(f);
  EXPECT_EQ(ReadFile("log"), "old\r\nmore\r\n");
  f = OpenTextStream("log", "w+");
  std::fclose(f);
  EXPECT_EQ(ReadFile("log"), "");
}

TEST_F(TextStream, WriteModeLeavesNothingOfTheOldFileWhateverComesFirst) {
  const std::string old = "an older and longer log than what comes next\r\nsecond line\r\n";
  struct Case {
    const char* name;
    void (*use)(FILE*);
    const char* expected;
  };
  const Case cases[] = {
      {"closed at once", [](FILE*) {}, ""},
      {"a short write", [](FILE* f) { std::fputs("new\n", f); }, "new\r\n"},
      {"flushed, then more", [](FILE* f) {
         std::fputs("one\n", f);
         // The flush splits the text over two writes; the second must go on after "one\r\n"
         // instead of starting over.
         std::fflush(f);
         std::fputs("two\n", f);
       }, "one\r\ntwo\r\n"},
      {"read first", [](FILE* f) { EXPECT_EQ(std::fgetc(f), EOF) << "the old bytes are gone"; }, ""},
      {"sought to the end first", [](FILE* f) {
         std::fseek(f, 0, SEEK_END);
         // Position 0 at the end of the file shows that the old bytes were gone before anything
         // was written.
         EXPECT_EQ(std::ftell(f), 0);
         std::fputs("x\n", f);
       }, "x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old text back for each case, or a later one would start from the result of the case
    // before.
    WriteFile("log", old);
    FILE* f = OpenTextStream("log", "w+");
    ASSERT_NE(f, nullptr);
    c.use(f);
    std::fclose(f);
    EXPECT_EQ(ReadFile("log"), c.expected);
  }
}

TEST_F(TextStream, ASecondWriterIsRefusedWhileTheFirstHoldsTheFile) {
  FILE* first = OpenTextStream("log", "a");
  ASSERT_NE(first, nullptr);
  std::fputs("first\n", first);
  // Without the flush the line could still sit in the stream's buffer when the file is read below,
  // with the stream open.
  std::fflush(first);

  EXPECT_EQ(OpenTextStream("log", "a"), nullptr) << "same process";
  EXPECT_EQ(OpenTextStream("log", "w+"), nullptr);
  EXPECT_EQ(ReadFile("log"), "first\r\n") << "a refused open empties nothing";

  // The fork hands the child a copy of the parent's open descriptor, and its own open must be
  // refused all the same. The exit code carries the answer: 0 for refused.
  testutil::ForkedChild child([] { return OpenTextStream("log", "a") == nullptr ? 0 : 1; });
  EXPECT_EQ(child.Wait(), 0) << "another process";

  std::fclose(first);
  FILE* again = OpenTextStream("log", "a");
  EXPECT_NE(again, nullptr) << "free again once closed";
  if (again) std::fclose(again);
}

TEST_F(TextStream, UnopenablePathsGiveNull) {
  std::filesystem::create_directory("dir");
  EXPECT_EQ(OpenTextStream("dir", "a"), nullptr);
  EXPECT_EQ(OpenTextStream("missing/log", "a"), nullptr);
  EXPECT_EQ(OpenTextStream("log", "r"), nullptr) << "reading creates nothing";
  EXPECT_EQ(OpenTextStream("log", "x"), nullptr);
  EXPECT_EQ(OpenTextStream(nullptr, "a"), nullptr);
}

}  // namespace
