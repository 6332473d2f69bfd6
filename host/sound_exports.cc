// sound_exports.cc - sound-loop.so's one export: SoundLoop behind the C table of
// sound_object.h. Every entry point catches what SoundLoop may throw (only std::bad_alloc): a
// failed open says so, any other call degrades to "nothing done".
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "sound_loop.h"
#include "sound_object.h"

struct SoundObjectLoop {
  std::unique_ptr<vhost::SoundLoop> loop;
};

namespace {

void CopyText(const std::string& text, char* out, size_t size) {
  if (size > 0) std::snprintf(out, size, "%s", text.c_str());
}

SoundObjectLoop* Open(const char* capture, const char* playback, char* error, size_t size) {
  try {
    std::string why;
    auto loop = vhost::SoundLoop::Open(vhost::SoundRoute{capture, playback}, why);
    if (!loop) {
      CopyText(why, error, size);
      return nullptr;
    }
    return new SoundObjectLoop{std::move(loop)};
  } catch (const std::exception& e) {
    CopyText(std::string("sound: ") + e.what(), error, size);
    return nullptr;
  }
}

void Close(SoundObjectLoop* loop) { delete loop; }

void Start(SoundObjectLoop* loop, SoundObjectStateFn onState, void* context) {
  try {
    loop->loop->Start([onState, context] {
      if (onState != nullptr) onState(context);
    });
  } catch (const std::exception&) {
    // No thread could be had: the loop stays silent, the host goes on.
  }
}

void SetMuted(SoundObjectLoop* loop, int muted) { loop->loop->SetMuted(muted != 0); }

void SetVolume(SoundObjectLoop* loop, double volume) { loop->loop->SetVolume(volume); }

double Volume(const SoundObjectLoop* loop) { return loop->loop->Volume(); }

size_t State(const SoundObjectLoop* loop, char* text, size_t size) {
  try {
    const std::string state = loop->loop->State();
    CopyText(state, text, size);
    return state.size();
  } catch (const std::exception&) {
    CopyText("", text, size);
    return 0;
  }
}

constexpr SoundObjectTable kTable = {Open, Close, Start, SetMuted, SetVolume, Volume, State};

}  // namespace

extern "C" __attribute__((visibility("default"))) const SoundObjectTable* SoundObjectCalls(
    unsigned version) {
  return version == SOUND_OBJECT_VERSION ? &kTable : nullptr;
}
