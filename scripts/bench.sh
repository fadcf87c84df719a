#!/usr/bin/env bash
# Builds the benchmarks, generates the 1080p benchmark clip in its own step,
# then runs every benchmark (the kernels through the kernel harness). Figures are ratios measured side by side; the
# soak runs 1000 short jobs in one process and prints how its memory grew;
# the quality table stabilizes generated clips of known camera motion and
# prints the shake that is left against the input's.
#
# Extra arguments go to the quality table, for instance to compare modes or
# strengths in one run (each options text adds a row to every clip);
# "quality" first runs the quality table alone:
#   scripts/bench.sh --options '{"strength":2}' --options '{"strength":10}'
#   scripts/bench.sh quality --options '[{},{"mode":"optical"}]' --only 640x360
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"

if [ "${1:-}" = quality ]; then
  shift
  exec build/release/bench/bench_quality "$@"
fi

clip=build/bench/clip1080.mp4
mkdir -p build/bench
if [ ! -f "$clip" ]; then
  echo "== generating $clip (1920x1080, 300 frames, libx264 fast, 8 Mb/s)"
  build/release/vs_clipgen --out "$clip" --size 1920x1080 --fps 30 --frames 300 \
    --preset fast --bitrate 8000000 --shake 8 --threads 0 --motion-csv build/bench/clip1080.csv
fi
if [ ! -f build/bench/clip1080.csv ]; then
  build/release/vs_clipgen --out build/bench/clip1080_motion.mp4 --size 1920x1080 --fps 30 --frames 300 \
    --preset fast --bitrate 8000000 --shake 8 --threads 0 --motion-csv build/bench/clip1080.csv
  rm -f build/bench/clip1080_motion.mp4
fi

build/release/bench/bench_motion_estimator
build/release/tests/check_kernels --bench
build/release/bench/bench_analysis_pass "$clip" 3
build/release/bench/bench_stabilize_pass "$clip" 3 '{}' build/release/vstab
build/release/bench/bench_durable_commit "$clip" 3
# The 10-bit render path: a 10-bit HEVC clip stabilized into 10-bit HEVC
# (preset fast) against the same decode and re-encode.
clip10=build/bench/clip1080_10bit.mp4
if [ ! -f "$clip10" ]; then
  build/release/vs_clipgen --out "$clip10" --size 1920x1080 --fps 30 --frames 60 --codec hevc \
    --pix-fmt yuv420p10le --preset fast --shake 8
fi
build/release/bench/bench_stabilize_pass "$clip10" 3 '{"codec":"hevc","bit_depth":10,"preset":"fast"}'
build/release/bench/bench_optical_mode "$clip" build/bench/clip1080.csv 3
build/release/bench/soak_jobs 1000
build/release/bench/bench_quality "$@"
