#!/bin/sh
# The floppy images: valid FAT12 with the label and the four files as built, README.TXT fit for an
# 80-column DOS screen, and the same bytes from two builds.
set -u
dist=$1 com=$2 sys=$3 readme=$4 src=$5 version=$6
PATH=$PATH:/usr/sbin:/sbin # fsck.fat
. "$(dirname "$0")/lib.sh"

for image in UNMIRROR.IMG:737280 UNMIR144.IMG:1474560; do
    name=${image%:*} size=${image#*:}
    img=$dist/$name
    [ "$(wc -c <"$img")" -eq "$size" ] || bad "$name: $(wc -c <"$img") bytes, want $size"
    fsck.fat -v -n "$img" >"$dir/fsck" 2>&1 || { bad "$name: fsck.fat -n failed:"; cat "$dir/fsck"; }
    grep -q '12 bit entries' "$dir/fsck" || bad "$name: not FAT12"
    mlabel -i "$img" -s :: | grep -q '^ Volume label is UNMIRROR *$' || bad "$name: label: $(mlabel -i "$img" -s ::)"
    mdir -i "$img" -b :: | sort >"$dir/files"
    printf '::/LICENSE.TXT\n::/README.TXT\n::/UNMIRROR.COM\n::/UNMIRROR.SYS\n::/UNMIRROR.ZIP\n' |
        cmp -s - "$dir/files" || { bad "$name holds:"; cat "$dir/files"; }
    for file in UNMIRROR.COM UNMIRROR.SYS README.TXT LICENSE.TXT UNMIRROR.ZIP; do
        rm -f "$dir/$file"
        mcopy -i "$img" "::$file" "$dir/$file"
    done
    cmp -s "$dir/UNMIRROR.ZIP" "$dist/UNMIRROR.ZIP" || bad "$name: UNMIRROR.ZIP differs from the built one"
    cmp -s "$dir/UNMIRROR.COM" "$com" || bad "$name: UNMIRROR.COM differs from the built one"
    cmp -s "$dir/UNMIRROR.SYS" "$sys" || bad "$name: UNMIRROR.SYS differs from the built one"
    cmp -s "$dir/README.TXT" "$dist/README.TXT" || bad "$name: README.TXT differs from the built one"
    tr -d '\r' <"$dir/LICENSE.TXT" | cmp -s - "$src/LICENSE" || bad "$name: LICENSE.TXT is not LICENSE"
    dostext "$dir/LICENSE.TXT" "$name: LICENSE.TXT"
done

text=$dist/README.TXT
LC_ALL=C grep -q '[^ -~'"$(printf '\r')"']' "$text" && bad "README.TXT: not printable ASCII"
dostext "$text" README.TXT
grep -q "^Version $version" "$text" || bad "README.TXT: no line Version $version"
long=$(tr -d '\r' <"$text" | awk 'length > 79 { print NR ": " length }')
[ -z "$long" ] || bad "README.TXT: lines over 79 characters: $long"
# It shows the explanation as the tool prints it, each line indented by two blanks.
want=$(tr -d '\r' <"$src/tests/data/explanation.txt" | sed '1d; s/^./  &/')
tr -d '\r' <"$text" | awk -v want="$want" '{ s = s $0 "\n" } END { exit !index(s, want "\n") }' ||
    bad "README.TXT: the explanation is not there as the tool prints it"

# Two more builds, seconds apart: the same bytes as each other.
"$src/scripts/floppy.sh" "$dir/a" "$com" "$sys" "$readme" "$src" "$version"
sleep 2
TZ=Pacific/Kiritimati "$src/scripts/floppy.sh" "$dir/b" "$com" "$sys" "$readme" "$src" "$version"
for name in UNMIRROR.IMG UNMIR144.IMG; do
    cmp -s "$dir/a/$name" "$dir/b/$name" || bad "$name: two builds differ"
done
# FAT's first date, 1 January 1980, is that date on the images; one before it, or no number,
# is refused.
SOURCE_DATE_EPOCH=315532800 "$src/scripts/floppy.sh" "$dir/c" "$com" "$sys" "$readme" "$src" "$version"
mdir -i "$dir/c/UNMIRROR.IMG" :: | grep -q 'UNMIRROR COM .* 1980-01-01' ||
    { bad "SOURCE_DATE_EPOCH=315532800:"; mdir -i "$dir/c/UNMIRROR.IMG" ::; }
for epoch in 315532799 0 1e9; do
    SOURCE_DATE_EPOCH=$epoch "$src/scripts/floppy.sh" "$dir/d" "$com" "$sys" "$readme" "$src" "$version" 2>"$dir/err" &&
        bad "SOURCE_DATE_EPOCH='$epoch': taken"
    grep -q '^SOURCE_DATE_EPOCH ' "$dir/err" || { bad "SOURCE_DATE_EPOCH='$epoch':"; cat "$dir/err"; }
done
exit $fail
