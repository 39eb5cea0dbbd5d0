#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Starts the viewer on a real X display with a file, waits until its window
# titled after the file is mapped, then changes the key value from the
# keyboard and checks that the image on display follows, and comes back
# when the key does. Closes the window at the end.
#   show-window.sh VIEWER FILE      (run under xvfb-run -a)
set -u
viewer=$1
file=$2
here=$(dirname "$0")
title="$(basename "$file") - gm-view"

# Settings of its own: a first run, on the default operator, whatever the
# user's settings hold.
rm -rf config && mkdir config
XDG_CONFIG_HOME=$PWD/config "$viewer" "$file" >viewer.log 2>&1 &
pid=$!
fail() {
    echo "$1" >&2
    cat viewer.log >&2
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 1
}

found=""
i=0
while [ $i -lt 300 ]; do
    if xwininfo -root -tree | grep -F "\"$title\"" >/dev/null; then
        found=yes
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        fail "gm-view exited before showing its window:"
    fi
    sleep 0.1
    i=$((i + 1))
done
if [ -z "$found" ]; then
    xwininfo -root -tree >&2
    fail "no window titled \"$title\" appeared; windows above"
fi
echo "window \"$title\" shown"

wid=$(xwininfo -name "$title" | awk '/Window id:/ { print $4 }')
shown() {
    xwd -id "$wid" -silent >grab.xwd && python3 "$here/image-region.py" grab.xwd
}
# Waits up to $1 tenths of a second until what is shown differs from $2
# (or, with "same" as $3, equals it). Sets $now to the last digest.
await() {
    n=0
    while [ $n -lt "$1" ]; do
        now=$(shown) || fail "cannot grab the window"
        if [ "$3" = same ]; then [ "$now" = "$2" ] && return 0; else [ "$now" != "$2" ] && return 0; fi
        sleep 0.1
        n=$((n + 1))
    done
    return 1
}

xdotool windowfocus --sync "$wid" || fail "cannot give the window the keyboard"
# The result is up once two grabs a moment apart agree.
before=""
n=0
while [ $n -lt 50 ]; do
    sleep 0.2
    now=$(shown) || fail "cannot grab the window"
    [ -n "$before" ] && [ "$now" = "$before" ] && break
    before=$now
    n=$((n + 1))
done

# Tab along the focus chain: the arrow keys change the image only once the
# key slider has the focus (no other control takes them for its value).
tabs=0
changed=""
while [ $tabs -lt 12 ] && [ -z "$changed" ]; do
    xdotool key Tab
    sleep 0.2
    xdotool key Right Right Right
    await 20 "$before" differ && changed=yes
    tabs=$((tabs + 1))
done
[ -n "$changed" ] || fail "the image did not change with the arrow keys on any control"
# Back to the starting key: the same image as at the start.
xdotool key Left Left Left
await 100 "$before" same || fail "the image did not come back with the key"

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "image followed the key slider"
