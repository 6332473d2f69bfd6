/*
 * Turns a TunerState into text in two forms: key and value lines for programs, and short phrases
 * for people. Both write frequencies through MhzText and pass the station's texts through OneLine,
 * so that a line break in received text cannot start a line of its own.
 */
#include "tuner_state.h"

#include <cstdlib>

#include "console.h"

namespace vhost {

std::string MhzText(int64_t khz) {
  // The sign is handled apart from the digits: -500 divided by 1000 is 0, which would lose the
  // minus, while this gives "-0.500".
  const long long magnitude = std::llabs(khz);
  return Format("%s%lld.%03lld", khz < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
}

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls are the pairs C2 80 to C2 9F: C2 85 becomes one space, while C2 A0 and a lone C2
    // at the end are kept.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) ++i;  // one character, one space
    line.push_back(byte < 0x20 || byte == 0x7F || c1 ? ' ' : text[i]);
  }
  return line;
}

namespace {

void AddText(std::string& record, const char* key, const std::string& value) {
  if (!value.empty()) record += std::string(key) + " " + OneLine(value) + "\n";
}

void AddRds(std::string& record, const RdsState& rds) {
  if (rds.pi) record += Format("rds-pi 0x%04X\n", static_cast<unsigned>(*rds.pi));
  AddText(record, "rds-ps", rds.ps);
  AddText(record, "rds-pty", rds.pty);
  AddText(record, "rds-rt", rds.rt);
}

}  // namespace

// A value that is known but false or zero still gets its line, such as "muted 0"; only an unset
// optional or an empty string leaves its key out.
std::string TunerRecordText(const TunerState& state, long pid, uint64_t seq, uint64_t tuned) {
  std::string record = Format("vidora-tuner 1\npid %ld\nseq %llu\ntuned %llu\n", pid,
                              static_cast<unsigned long long>(seq),
                              static_cast<unsigned long long>(tuned));
  if (state.khz) record += "frequency " + MhzText(*state.khz) + "\n";
  if (state.muted) record += Format("muted %d\n", *state.muted ? 1 : 0);
  AddText(record, "device", state.device);
  if (state.signal) record += Format("signal %u\n", *state.signal);
  if (state.stereo) record += Format("stereo %d\n", *state.stereo ? 1 : 0);
  // Asked, lowest, highest: "refused 120.000 87.500 108.000".
  if (const auto& r = state.refused)
    record += "refused " + MhzText(r->askedKhz) + " " + MhzText(r->lowKhz) + " " +
              MhzText(r->highKhz) + "\n";
  AddRds(record, state.rds);
  if (state.sound.volume) record += Format("volume %.3f\n", *state.sound.volume);
  AddText(record, "audio", state.sound.audio);
  return record;
}

std::string TunerStateLines(const TunerState& state) {
  // Without a frequency nothing else is shown, even if a refusal or RDS text is present.
  if (!state.khz) return "frequency unknown";
  std::string text = "tuned to " + MhzText(*state.khz) + " MHz";
  if (state.muted) text += *state.muted ? " muted" : " unmuted";
  if (state.signal) text += Format(", signal %u%%", *state.signal);
  if (state.stereo) text += *state.stereo ? ", stereo" : ", mono";
  if (const auto& r = state.refused)
    text += ", " + MhzText(r->askedKhz) + " MHz refused (range " + MhzText(r->lowKhz) + " to " +
            MhzText(r->highKhz) + " MHz)";
  const RdsState& rds = state.rds;
  if (!rds.ps.empty() || !rds.pty.empty())
    text += "\n" + OneLine(rds.ps) + (rds.pty.empty() ? "" : " (" + OneLine(rds.pty) + ")");
  if (!rds.rt.empty()) text += "\n" + OneLine(rds.rt);
  return text;
}

}  // namespace vhost
