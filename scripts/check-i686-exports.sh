#!/usr/bin/env bash
# The shipped 32-bit engine must export every entry under its plain name:
# cdecl entries carry no decoration ("_name") and nothing is exported as "name@N".
set -euo pipefail
dll="$1"; list="$2"
exports=$(i686-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF}')
missing=0
while read -r name; do
  grep -qx "$name" <<<"$exports" || { echo "not exported: $name"; missing=$((missing+1)); }
done <"$list"
decorated=$(grep -E '^_|@' <<<"$exports" || true)
[ -z "$decorated" ] || { echo "decorated exports:"; echo "$decorated"; }
count=$(wc -l <<<"$exports")
echo "$count exports, $missing missing"
[ "$missing" -eq 0 ] && [ -z "$decorated" ]
