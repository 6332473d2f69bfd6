// The record's text: its keys in their order, absent when unknown, one line each.
#include <gtest/gtest.h>

#include "tuner_state.h"

namespace vhost {
namespace {

TEST(TunerRecordText, EveryKeyInItsOrder) {
  TunerState state;
  state.khz = 95000;
  state.muted = false;
  state.device = "radio /dev/radio0";
  state.signal = 100;
  state.stereo = true;
  // Three values in kHz, each written in MHz with three decimals: 520 becomes 0.520.
  state.refused = Refusal{200000, 520, 108000};
  state.rds.pi = 0x8088;
  // The leading space belongs to the name and is kept, hence two spaces after rds-ps in the
  // expected text.
  state.rds.ps = " 95000.0";
  state.rds.pty = "Info";
  // The tab and the newline each become a space; a raw newline would let received text start a
  // line of its own and pass for another key.
  state.rds.rt = "An example\tof\nRadio Text";
  state.sound = {0.25, "on hw:1,0 -> default"};
  EXPECT_EQ(TunerRecordText(state, 4242, 7, 3),
            "vidora-tuner 1\npid 4242\nseq 7\ntuned 3\nfrequency 95.000\nmuted 0\n"
            "device radio /dev/radio0\nsignal 100\nstereo 1\nrefused 200.000 0.520 108.000\n"
            "rds-pi 0x8088\nrds-ps  95000.0\nrds-pty Info\nrds-rt An example of Radio Text\n"
            "volume 0.250\naudio on hw:1,0 -> default\n");
}

TEST(TunerRecordText, UnknownKeysAreLeftOut) {
  EXPECT_EQ(TunerRecordText(TunerState{}, 1, 1, 0), "vidora-tuner 1\npid 1\nseq 1\ntuned 0\n");
  TunerState state;
  // A negative frequency is still a known one, so it is written with its sign and not left out.
  state.khz = -10700;  // a divider of 0: below the intermediate frequency
  state.rds.rt = "text only";
  EXPECT_EQ(TunerRecordText(state, 1, 2, 1),
            "vidora-tuner 1\npid 1\nseq 2\ntuned 1\nfrequency -10.700\nrds-rt text only\n");
}

TEST(OneLine, ControlCharactersBecomeSpacesAndTheRestStays) {
  // The dash holds the bytes 0x80 and 0x94, which as code points would be controls, so bytes can't
  // be judged singly. NEL and the no-break space share the lead byte 0xC2 and differ in the
  // second. The literal is split after \x7f because the e would otherwise be read as a hex digit.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\nb\rc\td\x7f" "e", "a b c d e"},
      {"\x1b[31mred", " [31mred"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},  // UTF-8 kept
      {"c1\xc2\x85here", "c1 here"},                                  // NEL, one space
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},                                // not a control
      {"end\xc2", "end\xc2"},                                          // cut short: kept
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.out) << c.in;
}

TEST(TunerStateLines, SaysWhatTheWindowShows) {
  TunerState state;
  state.khz = 95500;
  state.muted = true;
  state.signal = 80;
  state.stereo = false;
  state.rds.ps = "INTER";
  state.rds.pty = "News";
  state.rds.rt = "Le journal de 8 h";
  EXPECT_EQ(TunerStateLines(state),
            "tuned to 95.500 MHz muted, signal 80%, mono\nINTER (News)\nLe journal de 8 h");
  // Unset fields add nothing, not even an empty line, while a stereo known to be false is shown
  // above as mono.
  EXPECT_EQ(TunerStateLines(TunerState{}), "frequency unknown");
}

}  // namespace
}  // namespace vhost
