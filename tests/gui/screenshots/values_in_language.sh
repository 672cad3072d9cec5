#!/bin/sh
# values_in_language.sh RENDERER: renders every window in Russian and in
# Ukrainian with a private settings folder; fails when a window shows a value
# in English form (the renderer says which).
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for lang in 0x419 0x422; do
  XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch" \
  QT_QPA_PLATFORM=offscreen "$1" "$scratch/$lang" "$lang"
done
