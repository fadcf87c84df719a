#!/usr/bin/env bash
# The include check itself: on a scratch copy of the sources, one file at a
# time is planted with an include, and the check must pass or fail as the
# table of layers says, naming the planted file when it fails. Both include
# forms are planted, since every layer has src/ on its include path.
#   check_includes_test.sh SOURCE_ROOT
set -euo pipefail
source_root="$(cd "$1" && pwd)"
check="$source_root/scripts/check_includes.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$source_root/src" "$source_root/tools" "$source_root/examples" "$scratch/"

# expect (pass|fail), file to plant, its include line, what the case shows.
cases=(
  "fail|src/motion/planted.h|#include <pipeline/stabilize_pass.h>|a layer above, angle brackets"
  "fail|src/motion/planted.h|#include \"pipeline/stabilize_pass.h\"|a layer above, quotes"
  "fail|src/motion/planted.cpp|  #  include <mux/output.h>|a layer not listed, spaced angle form"
  "fail|src/dsp/x86/planted.cpp|#include <videostabilizer.h>|the public header below api"
  "fail|src/base/planted.h|#include <platform/files.h>|base includes nothing"
  "fail|tools/clipgen/planted.cpp|#include <base/text.h>|the clip generator uses no engine code"
  "fail|examples/planted.c|#include <api/session.h>|an example sees only the public header"
  "fail|src/motion/planted.h|#include \"../pipeline/stabilize_pass.h\"|a path climbing out of the folder"
  "pass|src/motion/planted.h|#include <dsp/dsp_context.h>|an allowed layer, angle brackets"
  "pass|src/motion/planted.h|#include <motion/smoothing.h>|its own folder, angle brackets"
  "pass|src/base/planted.h|#include <vector>|a system header"
  "pass|src/base/planted.h|#include <libavutil/frame.h>|a system header in a folder"
  "pass|src/api/planted.cpp|#include <videostabilizer.h>|the public header in api"
  "pass|examples/planted.c|#include <videostabilizer.h>|the public header in an example"
)

failures=0
run_check() { "$check" "$scratch" >"$scratch/out.txt" 2>&1; }

# The copy as it is follows the table: otherwise no case below would show anything.
if ! run_check; then
  echo "FAIL: the unchanged sources do not pass:"
  cat "$scratch/out.txt"
  exit 1
fi

for c in "${cases[@]}"; do
  IFS='|' read -r expect file line what <<<"$c"
  printf '%s\n' "$line" >"$scratch/$file"
  if run_check; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL: $what: $file with '$line' gave $got, expected $expect"
    sed 's/^/  /' "$scratch/out.txt"
    failures=$((failures + 1))
  elif [ "$got" = fail ] && ! grep -qF "$file: #include" "$scratch/out.txt"; then
    echo "FAIL: $what: the check failed without naming $file"
    sed 's/^/  /' "$scratch/out.txt"
    failures=$((failures + 1))
  else
    echo "ok: $what ($expect)"
  fi
  rm "$scratch/$file"
done

# A new folder of src/ must join the table before anything in it is checked.
mkdir "$scratch/src/newlayer"
printf '#include <vector>\n' >"$scratch/src/newlayer/a.h"
if run_check || ! grep -q "src/newlayer: folder missing" "$scratch/out.txt"; then
  echo "FAIL: a folder missing from the table passed"
  failures=$((failures + 1))
else
  echo "ok: a folder missing from the table (fail)"
fi

total=$((${#cases[@]} + 1))
echo "$((total - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
