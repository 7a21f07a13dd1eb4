#!/bin/sh
# A booted run as a session in a real terminal, tmux's pane: FreeDOS boots there, DIR typed shows
# the listing in the pane, the Up arrow reaches FreeCOM's history, Ctrl-C reaches DOS, Ctrl-]
# ends the run with status 0 and the terminal back in canonical mode; a terminal smaller than
# 80x25 is said; SIGTERM to a session's board puts the terminal back and leaves no child.
# usage: session.sh BOARD DOSDIR
set -u
board=$1 dos=$2
. "$(dirname "$0")/../realdos/lib.sh"
needdos freedos720.img
command -v tmux >/dev/null || { echo "skipped: no tmux"; exit $skip; }
cp "$dos/freedos720.img" "$dir/s.img"
chmod u+w "$dir/s.img"
# Each session a tmux server of its own.
sock=
t() { tmux -L "$sock" "$@"; }
trap 'for s in session small term; do tmux -L board$$$s kill-server 2>/dev/null; done; rm -rf "$dir"' EXIT

# start NAME COLUMNS ROWS: the board booted in a pane of that size; when it ends, its status in
# NAME.status, its standard error in NAME.err, the pane's terminal settings in NAME.stty.
start() {
    sock=board$$$1
    t new-session -d -x "$2" -y "$3" \
        "'$board' --boot '$dir/s.img' 2>'$dir/$1.err'; echo \$? >'$dir/$1.status'; stty -a >'$dir/$1.stty'; sleep 60"
}
pane() { t capture-pane -p; }
# shows TEXT: the pane shows TEXT (a fixed string) within 30 s.
shows() {
    i=0
    while ! pane | grep -qF -- "$1"; do
        i=$((i + 1))
        [ $i -lt 300 ] || { bad "the pane never showed '$1':"; pane; return 1; }
        sleep 0.1
    done
}
# ended NAME: the board ended within 30 s, with the terminal back as it was.
ended() {
    i=0
    while [ ! -s "$dir/$1.stty" ]; do
        i=$((i + 1))
        [ $i -lt 300 ] || { bad "$1: the board did not end"; return 1; }
        sleep 0.1
    done
    grep -q ' icanon' "$dir/$1.stty" && grep -q ' echo ' "$dir/$1.stty" || bad "$1: the terminal was left raw"
}

start session 80 26
if shows 'A:\>'; then
    pane | head -n 1 | grep -q 'Ctrl-] ends the session' || bad "the first line does not say the quit key"
    t send-keys 'DIR' Enter
    shows 'file(s)' && { pane | grep -q '^KERNEL   SYS' || bad "DIR's listing is not in the pane"; }
    t send-keys 'ECHO one' Enter
    shows 'one' && t send-keys Up && sleep 0.5 && t send-keys Enter
    shows 'A:\>ECHO one' && sleep 1
    [ "$(pane | grep -cx 'one')" -eq 2 ] || { bad "the Up arrow did not recall ECHO one:"; pane; }
    t send-keys 'ECHO abc'
    sleep 0.5
    t send-keys C-c
    sleep 0.5
    t send-keys 'ECHO after' Enter
    shows 'after' && { pane | grep -qx 'abc' && bad "the line ^C cancelled ran"; }
    t send-keys C-]
    ended session && {
        [ "$(cat "$dir/session.status")" = 0 ] || bad "the session ended with status $(cat "$dir/session.status")"
        tail -n 1 "$dir/session.err" | grep -q '^board: booted s.img, the session ended at Ctrl-\], ' ||
            { bad "the summary after the session:"; cat "$dir/session.err"; }
    }
fi

# A terminal smaller than the screen: said on the first line (which the screen then covers) and
# after the session.
start small 60 20
if shows 'A:\>'; then
    t send-keys C-]
    ended small && { grep -q '^board: the terminal is 60x20, smaller than the machine.s 80x25 screen' "$dir/small.err" ||
        bad "the small terminal is not said after the session"; }
fi

# SIGTERM to the board in a session: the terminal put back, the status of the signal, no child.
start term 80 26
if shows 'A:\>'; then
    pkill -TERM -f "^$board --boot $dir/s.img"
    ended term && {
        [ "$(cat "$dir/term.status")" = 143 ] || bad "SIGTERM: status $(cat "$dir/term.status")"
        grep -q 'ended by SIGTERM' "$dir/term.err" || bad "SIGTERM: no line says so"
        pgrep -f "^$board --boot $dir/s.img" >/dev/null && bad "SIGTERM left a child"
    }
fi

[ $fail -eq 0 ] && echo "a session in tmux: FreeDOS's DIR in the pane, the Up arrow, Ctrl-C, Ctrl-] and SIGTERM, the terminal put back"
exit $fail
