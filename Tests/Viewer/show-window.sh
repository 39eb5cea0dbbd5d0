#!/bin/sh
# Starts the viewer on a real X display with a file, waits until its window
# titled after the file is mapped, then closes it.
#   show-window.sh VIEWER FILE      (run under xvfb-run -a)
set -u
viewer=$1
file=$2
title="$(basename "$file") - gm-view"

"$viewer" "$file" >viewer.log 2>&1 &
pid=$!
found=""
i=0
while [ $i -lt 300 ]; do
    if xwininfo -root -tree | grep -F "\"$title\"" >/dev/null; then
        found=yes
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "gm-view exited before showing its window:" >&2
        cat viewer.log >&2
        exit 1
    fi
    sleep 0.1
    i=$((i + 1))
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ -z "$found" ]; then
    echo "no window titled \"$title\" appeared; windows:" >&2
    xwininfo -root -tree >&2
    cat viewer.log >&2
    exit 1
fi
echo "window \"$title\" shown"
