#!/usr/bin/env bash
# install-test.sh WORK DRIVER VERSION_FILE ARCH=IMAGES...
# For each ARCH: packages IMAGES with scripts/make-package into WORK/dist, then
# runs DRIVER (package_install_test.exe) under Wine in WORK/wineprefix, a
# prefix of its own that installs can change freely, with the demo server up.
# A case whose programs this machine cannot run (32-bit ones on a kernel
# without 32-bit support) is skipped and says so; exit 77 when all are.
set -euo pipefail
work="$1" driver="$2" version_file="$3"
shift 3
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib.sh"

mkdir -p "$work"
export WINEPREFIX="$work/wineprefix"
wine_env
# No desktop entries in this machine's menus for the shortcuts the installer makes.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/.quorvex-ready" ]; then
  log "creating the installer test's Wine prefix $WINEPREFIX (once)"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1 || true
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.quorvex-ready"
fi

demo="$work/demo"
"$root/tests/product/demo-server-fixture.sh" start "$demo"
cleanup() {
  "$root/tests/product/demo-server-fixture.sh" stop "$demo" || true
  WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

ran=0 failed=0
for case in "$@"; do
  arch="${case%%=*}" images="${case#*=}"
  if [ "$arch" = i686 ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "SKIPPED i686: this machine cannot start the 32-bit Wine (/usr/lib/wine/wine): $(/usr/lib/wine/wine --version 2>&1 | head -1)"
    continue
  fi
  log "packaging the $arch images of $images"
  start=$(date +%s%N)
  # All of its output, then the first line: a reader that stops early would end it with SIGPIPE.
  files="$("$root/scripts/make-package" "$arch" "$images" "$version_file" "$work/dist")"
  setup="${files%%$'\n'*}"
  echo "packaged $arch in $(( ($(date +%s%N) - start) / 1000000 )) ms: $(basename "$setup"), $(stat -c %s "$setup") bytes"
  ran=$((ran + 1))
  # The same images as an older version's installer, to upgrade from.
  old_setup="$work/dist/Quorvex-0.9.0-$arch-setup.exe"
  stage_suffix=
  [ "$arch" = x86_64 ] && stage_suffix=-x64
  makensis -V1 -NOCD -DVERSION=0.9.0 -DARCH="$arch" -DCOMPRESSOR=zlib \
    -DSTAGE="$(dirname "$work/dist")/package-stage$stage_suffix/images" \
    -DICON="$root/resources/Quorvex.ico" -DOUTFILE="$old_setup" "$root/installer/Quorvex.nsi"
  # The portable copy, unzipped afresh, with a stale cookie file it cannot rewrite or delete.
  portable="$work/portable-$arch"
  rm -rf "$portable"
  mkdir -p "$portable"
  unzip -q "$work/dist/$(basename "${setup%-setup.exe}")-portable.zip" -d "$portable"
  printf '127.0.0.1\t1\t/\t0\t0\tstale\tcookie\n' >"$portable/Quorvex/cookies.dat"
  chmod a-w "$portable/Quorvex/cookies.dat"
  if ! QUORVEX_PORTABLE="$(winpath "$portable/Quorvex")" QUORVEX_ARCH="$arch" QUORVEX_SETUP="$(winpath "$setup")" QUORVEX_OLD_SETUP="$(winpath "$old_setup")" QUORVEX_VERSION="$(tr -d '[:space:]' <"$version_file")" \
      QUORVEX_DEMO_DIR="$(winpath "$demo")" "$WINE64" "$driver"; then
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
[ "$ran" -gt 0 ] || exit 77
