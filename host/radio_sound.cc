/*
 * Follows a radio's device node into sysfs and looks for a capture PCM, first under the radio's
 * own device, then under its siblings in name order. Any step that finds nothing leads to an empty
 * string, not an error.
 */
#include "radio_sound.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vhost {
namespace {

namespace fs = std::filesystem;

// "1-1:1.2" -> "1-1:1", "0000:01:00.0" -> "0000:01:00": what siblings of one device share.
std::string DeviceStem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// "hw:1,0" for the first capture PCM (pcmC1D0c) of a card folder (sound/card1), else empty.
std::string FirstCapture(const fs::path& card) {
  // With an error code, a folder that is missing gives an empty loop instead of an exception.
  std::error_code ec;
  std::vector<std::string> captures;
  for (const auto& entry : fs::directory_iterator(card, ec)) {
    std::string name = entry.path().filename();
    if (name.rfind("pcmC", 0) == 0 && name.back() == 'c') captures.push_back(name);
  }
  if (captures.empty()) return {};
  // Directory order is arbitrary; sorting makes the choice repeatable. It is text order, so D10
  // comes before D2.
  std::sort(captures.begin(), captures.end());
  const std::string& first = captures.front();  // pcmC<card>D<device>c
  size_t d = first.find('D');
  if (d == std::string::npos) return {};
  // For "pcmC1D0c" d is 5: one character from 4 is "1", and 8 - 5 - 2 = 1 character from 6 is "0",
  // giving "hw:1,0".
  return "hw:" + first.substr(4, d - 4) + "," + first.substr(d + 1, first.size() - d - 2);
}

// The capture of a card under `device`/sound, else empty.
std::string CaptureUnder(const fs::path& device) {
  std::error_code ec;
  std::vector<fs::path> cards;
  for (const auto& entry : fs::directory_iterator(device / "sound", ec))
    if (entry.path().filename().string().rfind("card", 0) == 0) cards.push_back(entry.path());
  std::sort(cards.begin(), cards.end());
  for (const fs::path& card : cards)
    if (std::string capture = FirstCapture(card); !capture.empty()) return capture;
  return {};
}

}  // namespace

std::string RadioSoundDevice(const std::string& radioPath, const std::string& sysfs) {
  std::error_code ec;
  fs::path node = fs::canonical(radioPath, ec);  // /dev/radio may be a link to radio0
  if (ec) return {};
  // `device` is a link; resolving it gives the real place in the device tree, whose parent folder
  // holds the siblings.
  fs::path device =
      fs::canonical(fs::path(sysfs) / "class/video4linux" / node.filename() / "device", ec);
  if (ec) return {};
  if (std::string own = CaptureUnder(device); !own.empty()) return own;
  const std::string stem = DeviceStem(device.filename());
  std::vector<fs::path> siblings;
  for (const auto& entry : fs::directory_iterator(device.parent_path(), ec)) {
    std::string name = entry.path().filename();
    // For "1-1:1.2" the stem is "1-1:1": "1-1:1.0" is taken, while an entry named just "1-1:1" is
    // not.
    if (entry.path() != device && name != stem && DeviceStem(name) == stem)
      siblings.push_back(entry.path());
  }
  std::sort(siblings.begin(), siblings.end());
  for (const fs::path& sibling : siblings)
    if (std::string capture = CaptureUnder(sibling); !capture.empty()) return capture;
  return {};
}

}  // namespace vhost
