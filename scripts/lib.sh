# Shared by ./run, ./test and the scripts below: paths, installs, the display and Wine.
# Sourced, not run.

QUORVEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUORVEX_OUT="$QUORVEX_ROOT/out"
WINE64=/usr/lib/wine/wine64

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

# Debian packages the project needs; installed only when one is missing.
QUORVEX_PACKAGES=(
  cmake ninja-build python3 git
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 fonts-wine xvfb xauth x11-utils xdotool
  duktape-dev googletest imagemagick patch
)

install_deps() {
  install_packages "${QUORVEX_PACKAGES[@]}"
  # npm fetches the script engine's sources at configure time; a Node.js
  # installed from elsewhere brings its own npm, which Debian's would fight.
  command -v npm >/dev/null 2>&1 || install_packages nodejs npm
}

# Installs those of the given Debian packages that are missing (./bench adds chromium).
install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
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
  local outdir=win64
  [ "$arch" = i686 ] && outdir=win32
  local bdir="$QUORVEX_OUT/build/$arch${QUORVEX_BUILD_FLAVOUR:+-$QUORVEX_BUILD_FLAVOUR}"
  log "building $arch into out/$outdir"
  cmake -S "$QUORVEX_ROOT" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$QUORVEX_ROOT/cmake/toolchain-$arch.cmake" \
    -DQUORVEX_OUT_DIR="$QUORVEX_OUT/$outdir" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$QUORVEX_ROOT/scripts/wine-exec" "$@" >/dev/null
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

ensure_wineprefix() {
  wine_env
  if [ ! -f "$WINEPREFIX/.quorvex-ready" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    # Xvfb has no window manager: managed windows make Wine wait two seconds for
    # one on every hide and destroy.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "/usr/lib/wine/wineserver" -w
    touch "$WINEPREFIX/.quorvex-ready"
  fi
}
