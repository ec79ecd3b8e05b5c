#!/usr/bin/env bash
# check-i686-fastcall.sh PROGRAM NAME
# The 32-bit program's native script function NAME must take its one argument
# in ECX: the symbol carries the fastcall decoration ("@...@4"), the first
# instruction that touches ECX reads it, nothing reads an argument from the
# caller's stack, and the return pops no stack arguments.
set -euo pipefail
exe="$1"; name="$2"
symbol=$(i686-w64-mingw32-objdump -t "$exe" | awk '{print $NF}' | grep -E "^@_Z[0-9]+${name}[A-Za-z0-9_]*@4\$" | head -n1 || true)
[ -n "$symbol" ] || { echo "no fastcall symbol for $name with 4 bytes of arguments in $exe"; exit 1; }
echo "symbol: $symbol"
body=$(i686-w64-mingw32-objdump -d --no-show-raw-insn --disassemble="$symbol" "$exe" |
       awk '/^[0-9a-f]+ <.*>:$/{f=1;next} f&&NF' | sed 's/^ *[0-9a-f]*:\t//')
[ -n "$body" ] || { echo "no code for $symbol"; exit 1; }
echo "$body" | head -n 12

first=$(grep -m1 -E '%(e?cx|cl|ch)\b' <<<"$body" || true)
[ -n "$first" ] || { echo "ECX is never touched"; exit 1; }
echo "first use of ECX: $first"
# AT&T order: the destination is the last operand. ECX is read when it is a
# source, an address register, or the operand of push/test/cmp.
read_ecx=0
if grep -qE '^(push|test|cmp)' <<<"$first"; then read_ecx=1; fi
if grep -qE '%ecx,' <<<"$first"; then read_ecx=1; fi
if grep -qE '\(%ecx|,%ecx[,)]' <<<"$first"; then read_ecx=1; fi
if grep -qE '^xor +%ecx,%ecx$' <<<"$first"; then read_ecx=0; fi
[ "$read_ecx" -eq 1 ] || { echo "ECX is written before it is read: the argument does not come in ECX"; exit 1; }

# Before the first call, the return address lies just above what the prologue
# pushed and reserved; a stack argument would be read above it.
before_call=$(awk '/^call/{exit} {print}' <<<"$body")
pushes=$(grep -cE '^push' <<<"$before_call" || true)
sub=$(grep -m1 -oE '^sub +\$0x[0-9a-f]+,%esp' <<<"$before_call" | grep -oE '0x[0-9a-f]+' || echo 0x0)
frame=$(( pushes * 4 + sub ))
stack_arg=""
while read -r line; do
  [[ "$line" =~ ^mov[a-z]*\ +(0x[0-9a-f]+)\(%esp\), ]] || continue
  (( ${BASH_REMATCH[1]} > frame )) && stack_arg+="$line"$'\n'
done <<<"$before_call"
[ -z "$stack_arg" ] || { echo "reads an argument from the caller's stack:"; echo "$stack_arg"; exit 1; }

rets=$(grep -E '^ret' <<<"$body")
if grep -qE '^ret +\$' <<<"$rets"; then echo "pops stack arguments on return: $rets"; exit 1; fi
echo "ok: $name takes its argument in ECX"
