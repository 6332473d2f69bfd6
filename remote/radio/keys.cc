// keys.cc - decoding terminal input into the radio's keys.
#include "keys.h"

namespace fmremote {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr size_t kMaxParams = 16;  // longer is garbage, not a key

bool Arrow(unsigned char final, std::vector<KeyEvent>& out) {
  switch (final) {
    case 'A': out.push_back({Key::Up}); return true;
    case 'B': out.push_back({Key::Down}); return true;
    case 'C': out.push_back({Key::Right}); return true;
    case 'D': out.push_back({Key::Left}); return true;
    default: return false;
  }
}

// The first numeric parameter of "5;3", or an empty text.
std::string FirstParam(const std::string& params) { return params.substr(0, params.find(';')); }

}  // namespace

void KeyDecoder::Feed(unsigned char byte, std::vector<KeyEvent>& out) {
  switch (state_) {
    case State::Ground:
      FeedGround(byte, out);
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else {
        // ESC then something else: the Escape key, then that byte on its own.
        out.push_back({Key::Escape});
        state_ = State::Ground;
        FeedGround(byte, out);
      }
      return;
    case State::Ss3:
      state_ = State::Ground;
      Arrow(byte, out);  // other SS3 keys (F1-F4, keypad) mean nothing to the radio
      return;
    case State::Csi:
      if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Ground;
        FinishCsi(byte, out);
      } else if (byte >= 0x20 && byte <= 0x3f && params_.size() < kMaxParams) {
        params_.push_back(static_cast<char>(byte));
      } else {
        state_ = State::Ground;  // not a well-formed sequence: drop it
      }
      return;
  }
}

void KeyDecoder::FeedGround(unsigned char byte, std::vector<KeyEvent>& out) {
  if (byte == kEsc) {
    state_ = State::Escape;
  } else if (byte == '\r' || byte == '\n') {
    out.push_back({Key::Enter});
  } else if (byte == 0x7f || byte == 0x08) {
    out.push_back({Key::Backspace});
  } else if (byte >= 0x20 && byte < 0x7f) {
    out.push_back({Key::Char, static_cast<char>(byte)});
  }
}

void KeyDecoder::FinishCsi(unsigned char final, std::vector<KeyEvent>& out) {
  if (Arrow(final, out)) return;  // modifiers ("1;5A") do not change the key
  if (final != '~') return;
  std::string first = FirstParam(params_);
  if (first == "5") out.push_back({Key::PageUp});
  if (first == "6") out.push_back({Key::PageDown});
}

void KeyDecoder::Flush(std::vector<KeyEvent>& out) {
  if (state_ == State::Escape) out.push_back({Key::Escape});
  state_ = State::Ground;
}

std::vector<KeyEvent> DecodeKeys(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  for (char c : bytes) decoder.Feed(static_cast<unsigned char>(c), keys);
  decoder.Flush(keys);
  return keys;
}

}  // namespace fmremote
