# Shared by ./run, ./test and the scripts below: paths, installs, the display and Wine.
# Sourced, not run.

QUORVEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUORVEX_OUT="$QUORVEX_ROOT/out"
WINE64=/usr/lib/wine/wine64
# The 32-bit loader (Debian's wine32:i386) runs the shipped i686 build.
WINE32=/usr/lib/wine/wine

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

# Debian packages the project needs; installed only when one is missing.
QUORVEX_PACKAGES=(
  cmake ninja-build python3 git
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 wine32:i386 fonts-wine fonts-wqy-microhei xvfb xauth x11-utils xdotool
  googletest imagemagick patch
  nsis zip unzip
)

install_deps() {
  install_packages "${QUORVEX_PACKAGES[@]}"
  # npm fetches the script engine's sources at configure time; a Node.js
  # installed from elsewhere brings its own npm, which Debian's would fight.
  command -v npm >/dev/null 2>&1 || install_packages nodejs npm
}

# wine32 comes from the i386 side of the same package source: dpkg must know
# that architecture before apt can see the package.
ensure_i386_architecture() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  log "adding the i386 architecture (for wine32)"
  if [ "$(id -u)" -ne 0 ]; then
    echo "run as root to add the i386 architecture that wine32 needs" >&2
    return 1
  fi
  dpkg --add-architecture i386
}

# Installs those of the given Debian packages that are missing (./bench adds chromium).
install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    [[ "$pkg" == *:i386 ]] && { ensure_i386_architecture || return 1; }
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  log "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "run as root to install the missing packages: ${missing[*]}" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# build_target i686|x86_64 [cmake -D options...]
# QUORVEX_BUILD_FLAVOUR names a build folder of its own (./run builds without tests);
# QUORVEX_BUILD_TARGETS, when set, builds only those targets (./fuzz).
build_target() {
  local arch="$1"; shift
  local outdir=win64 emulator=wine-exec
  [ "$arch" = i686 ] && outdir=win32 emulator=wine32-exec
  local bdir="$QUORVEX_OUT/build/$arch${QUORVEX_BUILD_FLAVOUR:+-$QUORVEX_BUILD_FLAVOUR}"
  log "building $arch into out/$outdir"
  cmake -S "$QUORVEX_ROOT" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$QUORVEX_ROOT/cmake/toolchain-$arch.cmake" \
    -DQUORVEX_OUT_DIR="$QUORVEX_OUT/$outdir" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$QUORVEX_ROOT/scripts/$emulator" "$@" >/dev/null
  local targets=()
  [ -n "${QUORVEX_BUILD_TARGETS:-}" ] && targets=(--target $QUORVEX_BUILD_TARGETS)
  cmake --build "$bdir" -j "$(nproc)" "${targets[@]}"
}

# Starts an Xvfb of our own unless a display is given; sets DISPLAY.
# Xvfb picks a free display number itself (-displayfd) and writes it once it
# accepts connections: choosing a number by looking for lock files raced with
# other scripts starting at the same moment, and the loser's tests then ran on
# the winner's display, whatever its size, until the winner took it away.
QUORVEX_XVFB_PID=
start_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local numfile
  numfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  QUORVEX_XVFB_PID=$!
  local i n=
  for i in $(seq 1 100); do
    n="$(head -1 "$numfile")"
    [ -n "$n" ] && break
    kill -0 "$QUORVEX_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
  xdpyinfo >/dev/null 2>&1 && return 0
  echo "Xvfb on $DISPLAY did not answer" >&2
  return 1
}

stop_display() {
  if [ -n "$QUORVEX_XVFB_PID" ]; then
    kill "$QUORVEX_XVFB_PID" 2>/dev/null || true
    wait "$QUORVEX_XVFB_PID" 2>/dev/null || true
    QUORVEX_XVFB_PID=
  fi
}

# The project's own Wine prefix, created once per machine.
wine_env() {
  export WINEPREFIX="${WINEPREFIX:-$QUORVEX_OUT/wineprefix}"
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No .NET or HTML runtime installers; no debugger holding a crashed test until its time-out.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
  export LC_ALL=C.UTF-8
}

# Whether this machine runs the 32-bit Wine loader natively; if not, says why
# on stderr. A kernel built with IA32 emulation off by default and booted
# without ia32_emulation=on refuses every 32-bit program ("Exec format error");
# with qemu-user-binfmt installed, binfmt_misc hands every i386 program to
# qemu-i386 instead, under which Wine is too slow to test with (its 32-bit
# prefix setup took 11 minutes here, and a bare GDI test did not finish in
# 120 s). QUORVEX_WINE32_EMULATED=1 runs the i686 tests under qemu-i386 anyway.
wine32_runs() {
  local out
  if [ -z "${QUORVEX_WINE32_EMULATED:-}" ] && grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; then
    echo "32-bit programs go to qemu-i386 here (binfmt_misc), not to the kernel: the 32-bit Wine is not run" \
         "(QUORVEX_WINE32_EMULATED=1 runs it under qemu anyway)" >&2
    return 1
  fi
  out="$("$WINE32" --version 2>&1)" && return 0
  echo "the 32-bit Wine loader $WINE32 does not run here: ${out##*: }" >&2
  grep -q 'ia32_emulation=on' /proc/cmdline ||
    echo "(a kernel built with IA32 emulation off runs no 32-bit programs unless booted with ia32_emulation=on)" >&2
  return 1
}

# wine_exec LOADER PROGRAM ARGS...: the emulators' common part. A program run
# without a display would begin a Wine session without one, and every program
# of that session, the next tests included, would get a 1024 x 768 screen.
wine_exec() {
  local loader="$1"; shift
  wine_env
  if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: run the tests through ./test, or start a display first (scripts/lib.sh start_display)" >&2
    exit 1
  fi
  exec "$loader" "$@"
}

# The prefix's setup, versioned: a prefix made by an older setup gets the steps
# again (each is idempotent) the next time a script needs it.
QUORVEX_PREFIX_SETUP=2

# Run inside the display the tests will use: a Wine session begun without one
# (no X server to ask) gives every later program of that session a 1024 x 768
# screen, whatever the display it is given. The session ends before returning.
ensure_wineprefix() {
  wine_env
  local ready="$WINEPREFIX/.quorvex-ready"
  if [ "$(cat "$ready" 2>/dev/null)" = "$QUORVEX_PREFIX_SETUP" ]; then
    ensure_wineprefix_32bit
    return
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    if ! "$WINE64" wineboot -i >"$QUORVEX_OUT/wineboot.log" 2>&1; then
      cat "$QUORVEX_OUT/wineboot.log" >&2
      echo "wineboot could not create the Wine prefix $WINEPREFIX" >&2
      return 1
    fi
  else
    log "bringing the Wine prefix $WINEPREFIX up to date"
  fi
  # Xvfb has no window manager: managed windows make Wine wait two seconds for
  # one on every hide and destroy.
  wine_reg_add 'HKCU\Software\Wine\X11 Driver' Managed REG_SZ N || return 1
  # Debian's Wine 8 looks for its own fonts in a folder that does not exist
  # (Z:\usr\share\wine\..\fonts), so a new prefix lacks Marlett, with which
  # Windows draws the caption buttons (without it they come out as the letters
  # "0", "1" and "r"). In the prefix's Fonts folder Wine loads it as installed.
  ln -sf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf"
  # Windows draws Chinese text set in a Latin face (the overlay's title) from a
  # linked font. The faces Wine takes for absent Latin families (Verdana, Tahoma)
  # link here to WenQuanYi Micro Hei, Debian's free CJK family.
  local face
  for face in "Liberation Sans" "DejaVu Sans" "Bitstream Vera Sans"; do
    wine_reg_add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' "$face" REG_MULTI_SZ \
      'wqy-microhei.ttc,WenQuanYi Micro Hei' || return 1
  done
  "/usr/lib/wine/wineserver" -w
  echo "$QUORVEX_PREFIX_SETUP" >"$ready"
  ensure_wineprefix_32bit
}

# The prefix's 32-bit side (C:\windows\syswow64) is filled by 32-bit programs
# that wineboot starts: a prefix made while this machine ran no 32-bit programs
# (or before wine32 was installed) has none, and every 32-bit program then
# hangs at its start. Filled in once 32-bit programs run.
ensure_wineprefix_32bit() {
  [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] && return 0
  wine32_runs 2>/dev/null || return 0
  log "filling in the Wine prefix's 32-bit side"
  "$WINE64" wineboot -u >>"$QUORVEX_OUT/wineboot.log" 2>&1 || true
  "/usr/lib/wine/wineserver" -w
  if [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "wineboot did not fill in the 32-bit side of $WINEPREFIX (see out/wineboot.log)" >&2
    return 1
  fi
}

# Ends a Wine session still running in the prefix (a script stopped half-way,
# or another script of this work tree): its programs' screen is that of its
# own display, and programs started now would join the session and get it.
end_wine_session() {
  wine_env
  if ! timeout 10 /usr/lib/wine/wineserver -w 2>/dev/null; then
    log "ending the Wine session still running in $WINEPREFIX"
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
}

# wine_reg_add KEY NAME TYPE DATA: one value in the prefix's registry, or says why not.
wine_reg_add() {
  local out
  if ! out="$("$WINE64" reg add "$1" /v "$2" /t "$3" /d "$4" /f 2>&1)"; then
    printf '%s\n' "$out" >&2
    echo "could not set $1\\$2 in the Wine prefix $WINEPREFIX" >&2
    return 1
  fi
}
