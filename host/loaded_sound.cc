// loaded_sound.cc - finding and loading sound-loop.so, and the sound loop through it.
#include "loaded_sound.h"

#include <algorithm>
#include <vector>

#include "own_object.h"
#include "own_place.h"

namespace vhost {
namespace {

constexpr const char kObjectPlace[] = "lib/vidora-host/sound-loop.so";
constexpr OwnObjectNames kNames{"--audio", "sound loop"};

// `context` is the address of a LoadedSound's onState_, which Start passes along.
void CallOnState(void* context) {
  try {
    (*static_cast<const std::function<void()>*>(context))();
  } catch (...) {
    // Out of memory while telling the record: the next change tells it again.
  }
}

}  // namespace

std::string SoundObjectPath(const std::string& executable) {
  return BesideOwnFolder(executable, kObjectPlace);
}

std::unique_ptr<LoadedSound> LoadedSound::Open(const SoundRoute& route, std::string& error) {
  const std::string executable = OwnExecutable("--audio", error);
  if (executable.empty()) return nullptr;
  DlHandle object;
  const auto* calls = LoadOwnObject<SoundObjectTable>(
      SoundObjectPath(executable), SOUND_OBJECT_ENTRY, SOUND_OBJECT_VERSION, kNames, object, error);
  if (calls == nullptr) return nullptr;
  char why[512] = "";
  SoundObjectLoop* loop =
      calls->open(route.capture.c_str(), route.playback.c_str(), why, sizeof why);
  if (loop == nullptr) {
    error = why;
    return nullptr;
  }
  return std::unique_ptr<LoadedSound>(new LoadedSound(std::move(object), calls, loop));
}

// Runs before any member is destroyed, so close still finds the library loaded and onState_ alive.
LoadedSound::~LoadedSound() { calls_->close(loop_); }

void LoadedSound::Start(std::function<void()> onState) {
  // Kept in the member first, since the loop is given its address.
  onState_ = std::move(onState);
  // An empty function goes as null, so CallOnState never calls an empty one.
  calls_->start(loop_, onState_ ? CallOnState : nullptr, &onState_);
}

std::string LoadedSound::State() const {
  std::vector<char> text(128);
  size_t length = calls_->state(loop_, text.data(), text.size());
  // A length of 128 or more did not fit with its NUL: 200 gives a buffer of 201 and a second call.
  if (length >= text.size()) {
    text.resize(length + 1);
    length = calls_->state(loop_, text.data(), text.size());
  }
  // The state may have grown between the two calls: 250 reported against 201 bytes is cut to 200.
  return std::string(text.data(), std::min(length, text.size() - 1));
}

}  // namespace vhost
