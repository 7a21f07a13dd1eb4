# What the shell tests share: a scratch directory, and failures that are counted, not fatal.
dir=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $dir" || rm -rf "$dir"' EXIT
fail=0
bad() {
    echo "$*"
    fail=1
}

# dostext FILE NAME: every line of FILE, the last too, ends in CR LF, and no CR stands alone.
dostext() {
    cr=$(printf '\r')
    [ "$(tr -cd '\n' <"$1" | wc -c)" -eq "$(grep -c "$cr\$" "$1")" ] || bad "$2: a line does not end in CR LF"
    [ "$(tr -cd '\r' <"$1" | wc -c)" -eq "$(tr -cd '\n' <"$1" | wc -c)" ] || bad "$2: a CR without LF"
    [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] || bad "$2: no CR LF at its end"
}
