#!/usr/bin/env bash
# make layer-check: the layers hold because the build gives each part only the headers of what it
# stands on. Each probe compiles one source of a part (syntax only, with the build's own command)
# with a header it must not see forced in front (-include); the check passes when every probe
# fails for want of that header.
#
# Usage: scripts/layer_check.sh BUILD_DIR   (BUILD_DIR: a configured build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)

# source: headers it must not reach
probes=(
  "base/private_dir.cc: os2def.h dospipe.h"
  "platform/os2/dossem.cc: lumitune.h tvplugin.h pmwin.h"
  "platform/pm/anchor.cc: dossem.h dospipe.h"
  "fmbridge/npipe.cc: dospipe_end.h pipedir.h registry.h plugin.h"
  "snapview/pelisnap.cc: registry.h x_error_chain.h dospipe.h"
  "host/main.cc: dospipe.h dosfile.h pmwin.h lumitune_pipe.h x_error_chain.h"
  "host/loaded_tv_window.cc: x_error_chain.h pmwin.h"
  "remote/cli/main.cc: dospipe_end.h pipedir.h pmwin.h npipe.h"
)

targets=$(ninja -C "$build" -t targets all | cut -d: -f1)
failed=0
for probe in "${probes[@]}"; do
  source=${probe%%:*}
  object=$(grep -E "/${source##*/}\.o$" <<<"$targets" | grep -F "$(dirname "$source")/" | head -1)
  if [ -z "$object" ]; then
    echo "layer-check: no object for $source in $build" >&2
    exit 1
  fi
  command=$(ninja -C "$build" -t commands "$object" | tail -1)
  command=$(sed -E -e "s# -MD -MT [^ ]+ -MF [^ ]+##" -e "s# -o [^ ]+# -fsyntax-only#" <<<"$command")
  for header in ${probe#*:}; do
    output=$(cd "$build" && eval "$command -include $header" 2>&1 || true)
    if grep -q "$header: No such file or directory" <<<"$output"; then
      echo "held    $source cannot see $header"
    else
      echo "REACHED $source sees $header"
      failed=1
    fi
  done
done
exit $failed
