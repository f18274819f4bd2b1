#!/bin/sh
# Runs a command on a virtual X display of its own. Xvfb picks a free display number itself
# (-displayfd) and tells it back, so that several of these can start at the same time.
set -u
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" >"$fifo_dir/log" 2>&1 &
server=$!
# The display number, or nothing when the server ended first; 30 s at most.
display=$(timeout 30 head -n 1 "$fifo_dir/display")
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$fifo_dir/log" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
