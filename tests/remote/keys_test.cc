// Key decoding: the escape sequences terminals send for the radio's keys, whole or split.
#include "keys.h"

#include <gtest/gtest.h>

namespace fmremote {
namespace {

using Keys = std::vector<KeyEvent>;

KeyEvent Ch(char c) { return {Key::Char, c}; }

// A row expects an exact list: vector equality checks order and count as well as kind, so an empty
// list means that the bytes yield no key at all.
struct Case {
  const char* name;
  // Built from a literal, the string would end at the first zero byte, so the control-byte row
  // appends its zero as a separate one-character string.
  std::string bytes;
  Keys keys;
};

TEST(Keys, DecodesWhatTerminalsSend) {
  const std::vector<Case> cases = {
      {"up, normal cursor mode", "\x1b[A", {{Key::Up}}},
      {"down, normal cursor mode", "\x1b[B", {{Key::Down}}},
      {"right and left", "\x1b[C\x1b[D", {{Key::Right}, {Key::Left}}},
      {"up, application cursor mode", "\x1bOA", {{Key::Up}}},
      {"down, application cursor mode", "\x1bOB", {{Key::Down}}},
      {"page up", "\x1b[5~", {{Key::PageUp}}},
      {"page down", "\x1b[6~", {{Key::PageDown}}},
      {"ctrl-up keeps its key", "\x1b[1;5A", {{Key::Up}}},
      {"shift-page-down keeps its key", "\x1b[6;2~", {{Key::PageDown}}},
      {"home, end, F5 and delete mean nothing", "\x1b[H\x1b[F\x1b[15~\x1b[3~\x1bOP", {}},
      {"digits and enter", "101.7\r", {Ch('1'), Ch('0'), Ch('1'), Ch('.'), Ch('7'), {Key::Enter}}},
      {"line feed is enter too", "\n", {{Key::Enter}}},
      {"backspace, both codes", "\x7f\x08", {{Key::Backspace}, {Key::Backspace}}},
      {"lone escape, once the input is quiet", "\x1b", {{Key::Escape}}},
      {"escape then a letter (alt-q)", "\x1bq", {{Key::Escape}, Ch('q')}},
      {"escape escape", "\x1b\x1b", {{Key::Escape}, {Key::Escape}}},
      {"keys back to back", "\x1b[Am\x1b[6~q", {{Key::Up}, Ch('m'), {Key::PageDown}, Ch('q')}},
      {"control bytes are ignored", "\x01\x02\x7f"+std::string(1, '\0'), {{Key::Backspace}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole input goes in at once. The lone-escape row expects Escape, so DecodeKeys must also
    // settle what is still undecided when the bytes run out.
    EXPECT_EQ(DecodeKeys(c.bytes), c.keys);
  }
}

TEST(Keys, RunawaySequenceDoesNotSwallowLaterKeys) {
  Keys keys = DecodeKeys("\x1b[" + std::string(40, '1') + "~q");
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), Ch('q'));
}

// A terminal may hand over a sequence in pieces; only a quiet input makes a lone ESC a key.
TEST(Keys, SequenceSplitAcrossReadsIsOneKey) {
  for (std::string sequence : {"\x1b[A", "\x1bOB", "\x1b[5~", "\x1b[1;5B"}) {
    // Both pieces are non-empty: the three bytes of an arrow key are cut after 1 and after 2, the
    // six of "\x1b[1;5B" after 1 to 5.
    for (size_t cut = 1; cut < sequence.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "sequence of " << sequence.size() << " cut at " << cut);
      // A fresh decoder for each cut, so nothing carries over from the previous one.
      KeyDecoder decoder;
      Keys keys;
      for (size_t i = 0; i < cut; ++i) decoder.Feed(sequence[i], keys);
      EXPECT_TRUE(keys.empty());
      EXPECT_TRUE(decoder.Pending());
      for (size_t i = cut; i < sequence.size(); ++i) decoder.Feed(sequence[i], keys);
      EXPECT_EQ(keys.size(), 1u);
      EXPECT_FALSE(decoder.Pending());
      decoder.Flush(keys);
      EXPECT_EQ(keys.size(), 1u);  // nothing left over to flush
    }
  }
}

}  // namespace
}  // namespace fmremote
