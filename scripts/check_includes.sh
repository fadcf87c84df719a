#!/usr/bin/env bash
# Checks every #include of src/, tools/ and examples/ against the table of
# allowed layers (docs/architecture.md). Each folder may include its own
# headers and those of the folders listed for it, nothing else. Both forms
# are checked: every layer has src/ on its include path, so
# <pipeline/stabilize_pass.h> reaches a header as surely as
# "pipeline/stabilize_pass.h". An angle-bracket include is the project's when
# its first component is a folder of src/ or tools/, or it is the public
# <videostabilizer.h>; any other (<cstdint>, <libavutil/frame.h>) is a system
# header and not checked. Prints every include that breaks the table and
# fails when there is one.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

declare -A allowed=(
  [src/base]=""
  [src/platform]="base"
  [src/dsp]="base platform"
  [src/motion]="base dsp"
  [src/formats]="base platform motion"
  [src/media]="base platform"
  [src/mux]="base platform media"
  [src/pipeline]="base platform dsp motion formats media mux"
  [src/api]="base platform dsp motion formats media mux pipeline include"
  [tools/vstab]="include base platform motion formats clipgen"
  [tools/clipgen]=""
  [examples]="include"
)

# The project's folders, by the name an include starts with.
declare -A project=([videostabilizer.h]=1)
for dir in src/*/ tools/*/; do
  name="${dir%/}"
  project[${name##*/}]=1
done


include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  own="${folder##*/}"
  # Every include line of the folder's sources, as "file:line".
  while IFS= read -r hit; do
    file="${hit%%:*}"
    line="${hit#*:}"
    [[ "$line" =~ $include_line ]] || continue
    form="${BASH_REMATCH[1]}"
    inc="${BASH_REMATCH[2]}"
    if [ "$form" = "<" ] && [ -z "${project[${inc%%/*}]+set}" ]; then
      continue  # a system header
    fi
    # The folder it belongs to: its first component, "include" for the
    # public header, "?" for a quoted name without a folder.
    case "$inc" in
      videostabilizer.h) target=include ;;
      */*) target="${inc%%/*}" ;;
      *) target="?" ;;
    esac
    ok=0
    [ "$target" = "$own" ] && ok=1
    for a in ${allowed[$folder]}; do [ "$target" = "$a" ] && ok=1; done
    if [ "$ok" -eq 0 ]; then
      if [ "$form" = "<" ]; then shown="<$inc>"; else shown="\"$inc\""; fi
      echo "$file: #include $shown ($folder may include: ${allowed[$folder]:-only its own headers})"
      bad=1
    fi
  done < <(grep -rHE --include='*.h' --include='*.c' --include='*.cpp' \
             '^[[:space:]]*#[[:space:]]*include' "$folder" || true)
done

# Every folder of src/ must be in the table.
for dir in src/*/; do
  dir="${dir%/}"
  if [ -z "${allowed[$dir]+set}" ]; then
    echo "$dir: folder missing from the table of layers"
    bad=1
  fi
done

if [ "$bad" -ne 0 ]; then
  echo "include check failed"
  exit 1
fi
echo "includes follow the layers"
