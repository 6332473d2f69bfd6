// stdin_keys.h - keys from standard input: a terminal in raw mode, or a pipe or file.
#pragma once

#include <optional>

#include "key_source.h"
#include "raw_terminal.h"

namespace vhost {

// Every byte is one key with skey 0. A terminal is raw while the object lives; the end of a
// pipe or file ends the source once all its bytes are forwarded.
class StdinKeys final : public KeySource {
 public:
  explicit StdinKeys(int fd);

  int Fd() const override { return fd_; }
  bool Pump(const KeySink& sink) override;
  bool IsTerminal() const { return terminal_.has_value(); }

 private:
  int fd_;
  std::optional<RawTerminal> terminal_;
};

}  // namespace vhost
