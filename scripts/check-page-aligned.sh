#!/usr/bin/env bash
# Each image's sections must start on page boundaries in its file: only then
# can the loader map them from the file. Wine copies the sections of an image
# aligned less strictly, debug information included, into private memory.
set -euo pipefail
bad=0
for image in "$@"; do
  alignment=$(x86_64-w64-mingw32-objdump -p "$image" | awk '$1 == "FileAlignment" {print $2}')
  if [ -z "$alignment" ] || (( 16#$alignment % 4096 != 0 )); then
    echo "$image: file alignment ${alignment:-unknown}, not a multiple of a page"
    bad=1
  else
    echo "$image: file alignment $alignment"
  fi
done
exit "$bad"
