#!/usr/bin/env bash
# The main job: installs what the build needs, builds the library and its
# command-line host, then runs `vstab demo`: a shaky clip with a tone is
# generated, stabilized, and the pictures of what the stabilization did are
# drawn. Each run writes into a new folder under build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target vstab

mkdir -p build/demo
cd build/demo
../release/vstab demo
