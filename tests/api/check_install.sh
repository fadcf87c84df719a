#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a small C host against
# it twice: through pkg-config and through find_package(videostabilizer).
# Then builds the example host examples/stabilize.c through pkg-config and
# runs it on a clip made by the installed vs_clipgen, to the end and
# interrupted with SIGINT; neither run may leave an analysis file behind.
set -euo pipefail
build="$1"
source_dir="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cat > "$prefix/host.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <videostabilizer.h>
int main(void) {
  const char *json = 0;
  if (videostabilizer_probe("", &json) != 0 || json != 0) return 1;
  if (strcmp(videostabilizer_last_error(), "empty input path") != 0) return 1;
  printf("%s\n", videostabilizer_version());
  return 0;
}
C
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cc "$prefix/host.c" -o "$prefix/host_pc" $(pkg-config --cflags --libs videostabilizer)
LD_LIBRARY_PATH="$prefix/lib" "$prefix/host_pc"
mkdir -p "$prefix/cm"
cat > "$prefix/cm/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(videostabilizer REQUIRED)
add_executable(host_cm "$prefix/host.c")
target_link_libraries(host_cm PRIVATE videostabilizer::videostabilizer)
CM
cmake -S "$prefix/cm" -B "$prefix/cm/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cm/build" >/dev/null
"$prefix/cm/build/host_cm"

# The example host, with the warnings CI uses.
cc -std=c11 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror "$source_dir/examples/stabilize.c" \
  -o "$prefix/stabilize" $(pkg-config --cflags --libs videostabilizer)
export LD_LIBRARY_PATH="$prefix/lib"
# The analyses' files go into a folder of their own, which the example must
# leave empty: it removes what its analysis wrote, also when cancelled.
export TMPDIR="$prefix/tmp"
mkdir "$TMPDIR"
tmpdir_is_empty() {
  [ -z "$(ls -A "$TMPDIR")" ] || { echo "left in TMPDIR after $1:"; ls -A "$TMPDIR"; exit 1; }
}
"$prefix/bin/vs_clipgen" --out "$prefix/clip.mp4" --frames 30 --shake 5 --audio aac
"$prefix/stabilize" "$prefix/clip.mp4" "$prefix/steady.mp4" '{"strength":6}' \
  > "$prefix/report.json" 2> "$prefix/progress.txt"
grep -q '^{"ok":"true","output":"'"$prefix"'/steady.mp4",' "$prefix/report.json"
grep -q 'stabilize  done' "$prefix/progress.txt"
tmpdir_is_empty "a stabilization"
"$prefix/bin/vstab" probe --json "$prefix/steady.mp4" | grep -q '"has_audio":true'

# Ctrl-C while the stabilization runs: cancelled, exit 130, no output.
"$prefix/bin/vs_clipgen" --out "$prefix/long.mp4" --frames 300 --shake 5
"$prefix/stabilize" "$prefix/long.mp4" "$prefix/cut.mp4" 2> "$prefix/cut.txt" &
host=$!
until grep -q 'stabilize' "$prefix/cut.txt" || ! kill -0 "$host" 2>/dev/null; do sleep 0.05; done
kill -INT "$host"
status=0
wait "$host" || status=$?
[ "$status" -eq 130 ] || { echo "interrupted example exited $status"; cat "$prefix/cut.txt"; exit 1; }
grep -q 'stabilize  cancelled' "$prefix/cut.txt"
! grep -q '"ok":false' "$prefix/cut.txt" || { echo "a cancel printed as a failure:"; cat "$prefix/cut.txt"; exit 1; }
[ ! -e "$prefix/cut.mp4" ]
tmpdir_is_empty "a cancelled stabilization"
