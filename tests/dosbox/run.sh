#!/bin/sh
# Runs RUN.BAT of DIR in DOSBox, headless, with DIR as drive C:. Lines given after DIR run in
# DOSBox's shell before it (to mount more drives). RUN.BAT leaves its results in DIR.
set -eu
dir=$(cd "$1" && pwd)
shift

conf="$dir/dosbox.conf"
{
    printf '[sdl]\noutput=surface\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n'
    printf '[autoexec]\nmount c "%s"\n' "$dir"
    for line in "$@"; do
        printf '%s\n' "$line"
    done
    printf 'c:\ncall RUN.BAT\nexit\n'
} >"$conf"

HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 dosbox -conf "$conf" >"$dir/dosbox.log" 2>&1 || {
    echo "dosbox failed or timed out; its log:" >&2
    cat "$dir/dosbox.log" >&2
    exit 1
}
