#!/bin/sh
# Runs a command on the current X display with openbox managing its windows, as on a desktop:
# windows are reparented into frames, mapped through the manager and given the focus by it.
# openbox now and then ends at once with status 1 and no message on a fresh display; it is then
# started again, up to three times.
set -u
started=no
for attempt in 1 2 3; do
    openbox --sm-disable >/dev/null 2>&1 &
    manager=$!
    tries=0
    while kill -0 "$manager" 2>/dev/null && [ "$tries" -lt 400 ]; do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
            started=yes
            break
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
    [ "$started" = yes ] && break
    kill "$manager" 2>/dev/null
    wait "$manager" 2>/dev/null
done
if [ "$started" != yes ]; then
    echo "openbox did not start" >&2
    exit 1
fi
"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit "$status"
