#!/bin/sh
# The README's pictures of the board's screen, each the board's own --screenshot: FreeDOS from
# ../shared/dos with DIR typed at its prompt (docs/freedos.png), and the mode 13h test screen
# (docs/mode13h.png).
# usage: picture.sh BUILD
set -eu
build=$1
dos=$(dirname "$0")/../../shared/dos
[ -r "$dos/freedos720.img" ] || { echo "picture: no $(realpath -m "$dos/freedos720.img") (the real DOS systems are not here)"; exit 1; }
printf 'VER\r\nDIR\r\n' | "$build/board" --boot "$dos/freedos720.img" --screenshot docs/freedos.png >/dev/null 2>&1
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
head -c 1474560 /dev/zero >"$tmp"
dd if="$build/screens/m13.bin" of="$tmp" conv=notrunc status=none
"$build/board" --boot "$tmp" --screenshot docs/mode13h.png </dev/null >/dev/null 2>&1
echo "picture: docs/freedos.png and docs/mode13h.png"
