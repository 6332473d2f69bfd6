// radio_sound.h - the sound card that comes with a radio receiver, found where the kernel links
// them in sysfs.
//
// A USB radio's sound is an interface of the same USB device (1-1:1.0 beside the radio's
// 1-1:1.2), a TV card's is a function of the same PCI slot (0000:01:00.1 beside 0000:01:00.0):
// a sibling whose name differs only after its last '.', or the radio's device itself.
#pragma once

#include <string>

namespace vhost {

// The ALSA capture device of the card beside the radio at `radioPath` (/dev/radio0), as
// "hw:CARD,DEVICE"; empty when there is none. `sysfs` is where sysfs is mounted.
std::string RadioSoundDevice(const std::string& radioPath, const std::string& sysfs = "/sys");

}  // namespace vhost
