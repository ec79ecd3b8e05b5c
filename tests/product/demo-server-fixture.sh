#!/usr/bin/env bash
# start|stop DIR: runs scripts/demo-server on a free port for the product test,
# writing its port to DIR/demo-server.port and its pid to DIR/demo-server.pid.
set -euo pipefail
action="$1" dir="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
case "$action" in
  start)
    mkdir -p "$dir"
    rm -f "$dir/demo-server.port" "$dir/demo-server.log"
    # No stdin and output to a file: ctest must not wait for the server's streams.
    nohup "$root/scripts/demo-server" --host 127.0.0.1 --port 0 --root "$root/web" \
      </dev/null >/dev/null 2>"$dir/demo-server.log" &
    pid=$!
    echo "$pid" >"$dir/demo-server.pid"
    # Python may take many seconds to start on a loaded machine: wait up to a minute, less if it died.
    deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
      port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/demo-server.log" 2>/dev/null | head -1)"
      if [ -n "$port" ]; then
        echo "$port" >"$dir/demo-server.port"
        exit 0
      fi
      sleep 0.1
    done
    cat "$dir/demo-server.log" >&2
    exit 1
    ;;
  stop)
    if [ -f "$dir/demo-server.pid" ]; then
      kill "$(cat "$dir/demo-server.pid")" 2>/dev/null || true
      rm -f "$dir/demo-server.pid" "$dir/demo-server.port"
    fi
    ;;
esac
