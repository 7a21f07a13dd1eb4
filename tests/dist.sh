#!/bin/sh
# The package UNMIRROR.ZIP: its layout and names, a sound archive, the LSM, the binaries as
# built, CR LF text, the sources, and the same bytes from two more builds.
set -u
dist=$1 com=$2 sys=$3 src=$4 version=$5
zip=$dist/UNMIRROR.ZIP
. "$(dirname "$0")/lib.sh"

unzip -tq "$zip" >"$dir/test" 2>&1 || { bad "unzip -t:"; cat "$dir/test"; }
unzip -Z1 "$zip" >"$dir/names"
printf '%s\n' APPINFO/UNMIRROR.LSM BIN/UNMIRROR.COM BIN/UNMIRROR.SYS DOC/UNMIRROR/README.TXT \
    DOC/UNMIRROR/LICENSE.TXT SOURCE/UNMIRROR/SOURCES.ZIP | cmp -s - "$dir/names" || { bad "the package holds:"; cat "$dir/names"; }
# 8.3 upper-case names in every part of every path, and no directory entries.
tr '/' '\n' <"$dir/names" | grep -vE '^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$' && bad "names that are not 8.3 upper case"
zipinfo -v "$zip" >"$dir/info"
[ "$(grep -c 'compression method: *deflated' "$dir/info")" -eq 6 ] || bad "not every entry is deflated"
[ "$(grep -c 'length of extra field: *0 bytes' "$dir/info")" -eq 6 ] || bad "entries with extra fields"
[ "$(grep -c 'file system or operating system of origin: *MS-DOS' "$dir/info")" -eq 6 ] || bad "entries not made by MS-DOS (zip -k)"

unzip -q "$zip" -d "$dir/x"
cmp -s "$dir/x/BIN/UNMIRROR.COM" "$com" || bad "BIN/UNMIRROR.COM differs from the built one"
cmp -s "$dir/x/BIN/UNMIRROR.SYS" "$sys" || bad "BIN/UNMIRROR.SYS differs from the built one"
cmp -s "$dir/x/DOC/UNMIRROR/README.TXT" "$dist/README.TXT" || bad "README.TXT differs from the floppies'"
for text in APPINFO/UNMIRROR.LSM DOC/UNMIRROR/README.TXT DOC/UNMIRROR/LICENSE.TXT; do
    dostext "$dir/x/$text" "$text"
done
tr -d '\r' <"$dir/x/DOC/UNMIRROR/LICENSE.TXT" | cmp -s - "$src/LICENSE" || bad "LICENSE.TXT is not LICENSE"

# The LSM: Begin3 first, End last, one Field: value a line in between (or a continuation); the
# sites, which the package has none of, "-", as FreeDOS's own LSMs have it.
lsm=$(tr -d '\r' <"$dir/x/APPINFO/UNMIRROR.LSM")
[ "$(echo "$lsm" | head -n 1)" = Begin3 ] || bad "LSM: first line is not Begin3"
[ "$(echo "$lsm" | tail -n 1)" = End ] || bad "LSM: last line is not End"
echo "$lsm" | sed '1d;$d' | grep -vE '^([A-Z][A-Za-z-]*:( +[^ ].*)?|  +[^ ].*)$' && bad "LSM: lines that are no field"
for field in Title Version Entered-date Description Summary Keywords Author Maintained-by Platforms Copying-policy; do
    echo "$lsm" | grep -qE "^$field: +[^ ]" || bad "LSM: no $field"
done
for field in Primary-site Alternate-site Original-site; do
    echo "$lsm" | grep -qE "^$field: +-$" || bad "LSM: $field is not -"
done
# As FreeDOS's own: Description on one line under 80 characters, the rest in Summary.
echo "$lsm" | grep -A1 '^Description:' | tail -n 1 | grep -qE '^  ' && bad "LSM: Description on more than one line"
[ "$(echo "$lsm" | grep '^Description:' | wc -c)" -le 80 ] || bad "LSM: Description is 80 characters or more"
echo "$lsm" | grep -qE "^Version: +$version$" || bad "LSM: not version $version"
echo "$lsm" | grep -qE '^Platforms: +DOS$' || bad "LSM: Platforms is not DOS"
echo "$lsm" | grep -qE '^Copying-policy: +MIT$' || bad "LSM: Copying-policy is not MIT"
echo "$lsm" | grep -qE '^Entered-date: +[0-9]{4}-[0-9]{2}-[0-9]{2}$' || bad "LSM: Entered-date is not YYYY-MM-DD"

# The sources, at the built commit.
unzip -tq "$dir/x/SOURCE/UNMIRROR/SOURCES.ZIP" >/dev/null 2>&1 || bad "SOURCES.ZIP: unzip -t failed"
unzip -Z1 "$dir/x/SOURCE/UNMIRROR/SOURCES.ZIP" | grep -v '/$' >"$dir/sources"
git -C "$src" ls-tree -r --name-only HEAD >"$dir/commit"
grep -qx src/main.cpp "$dir/commit" && cmp -s "$dir/commit" "$dir/sources" ||
    bad "SOURCES.ZIP does not hold the files of the commit"

# Two more builds, seconds apart and in another time zone: the same bytes.
"$src/scripts/dist.sh" "$dir/a" "$com" "$sys" "$dist/README.TXT" "$src" "$version"
sleep 2
TZ=Pacific/Kiritimati "$src/scripts/dist.sh" "$dir/b" "$com" "$sys" "$dist/README.TXT" "$src" "$version"
cmp -s "$dir/a/UNMIRROR.ZIP" "$dir/b/UNMIRROR.ZIP" || bad "two builds of the package differ"
cmp -s "$dir/a/UNMIRROR.ZIP" "$zip" || bad "a new build differs from the one built"
exit $fail
