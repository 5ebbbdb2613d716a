#!/usr/bin/env bash
# Draws Quiltra's pictures and the game's sample pictures again into data/quiltra (our own
# artwork, made by tools/zyta-artwork). Usage: scripts/make-artwork.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(scripts/build.sh | tail -n 1)
"$dir/bin/zyta-artwork" data/quiltra
