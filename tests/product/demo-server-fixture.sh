#!/usr/bin/env bash
# start|stop DIR: runs scripts/demo-server on a free port for the product test,
# writing its port to DIR/demo-server.port and its pid to DIR/demo-server.pid.
# Each build's product test has a DIR and a server of its own.
set -euo pipefail
action="$1" dir="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
log="$dir/demo-server.log"
case "$action" in
  start)
    mkdir -p "$dir"
    rm -f "$dir/demo-server.port"
    # The log exists before the server starts: the server's shell opens it only
    # once it runs, and reading a log not yet there must not end this script.
    : >"$log"
    # No stdin and output to a file: ctest must not wait for the server's streams.
    nohup "$root/scripts/demo-server" --host 127.0.0.1 --port 0 --root "$root/web" \
      </dev/null >/dev/null 2>>"$log" &
    pid=$!
    echo "$pid" >"$dir/demo-server.pid"
    # Python's first start on a new machine compiles its modules, and a loaded
    # machine may take many seconds more: wait as long as the server lives,
    # until ctest's time-out for this step (set beside the test) ends it.
    start=$SECONDS
    while :; do
      port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$log" | head -1)"
      if [ -n "$port" ]; then
        echo "$port" >"$dir/demo-server.port"
        echo "demo server on port $port after $((SECONDS - start)) s"
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        echo "the demo server ended with status $status after $((SECONDS - start)) s before listening; its log:" >&2
        cat "$log" >&2
        exit 1
      fi
      if [ $((SECONDS - start)) -ge "${QUORVEX_DEMO_SERVER_WAIT:-240}" ]; then
        echo "gave up after $((SECONDS - start)) s: the demo server (pid $pid) runs but has not said it listens; its log:" >&2
        cat "$log" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
      fi
      sleep 0.1
    done
    ;;
  stop)
    if [ -f "$dir/demo-server.pid" ]; then
      kill "$(cat "$dir/demo-server.pid")" 2>/dev/null || true
      rm -f "$dir/demo-server.pid" "$dir/demo-server.port"
    fi
    ;;
esac
