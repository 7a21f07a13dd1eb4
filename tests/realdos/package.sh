#!/bin/sh
# UNMIRROR.ZIP as a FreeDOS user installs it: FreeDOS 2040 booted by QEMU with a FAT16 hard
# disk whose C:\FDOS holds FreeDOS's package tools. FDINST INSTALL puts exactly the package's
# files under C:\FDOS, UNMIRROR /? runs from PATH, FDINST REMOVE leaves C: as it was.
# usage: package.sh DOSDIR HELPERS UNMIRROR.ZIP EXPLANATION
set -u
dos=$1 helpers=$2 zip=$3 explanation=$4
. "$(dirname "$0")/lib.sh"
needdos freedos720.img fdtools/fdnpkg.zip fdtools/FDOS/BIN
bioses

# A 31.5 MB disk of 64 cylinders, 16 heads, 63 sectors: the MBR, then one FAT16 partition from
# sector 63, its boot sector stating that geometry.
sectors=$((64 * 16 * 63 - 63))
mkfs.fat -F 16 -g 16/63 -h 63 -n FDOS -i 20261224 -C "$dir/part.img" $((sectors / 2)) >/dev/null
part="$dir/hd.img@@$((63 * 512))"
mbr() {
    head -c 446 /dev/zero
    # active, CHS 0/1/1 to 63/15/63, type 04h (FAT16 under 32 MB), LBA 63, the sector count
    printf '\200\001\001\000\004\017\077\077\077\000\000\000'
    n=$(((sectors / 2) * 2))
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) 0)"
    head -c 48 /dev/zero
    printf '\125\252'
}
{ mbr; head -c $((62 * 512)) /dev/zero; cat "$dir/part.img"; } >"$dir/hd.img"
mkdir -p "$dir/tools"
unzip -q "$dos/fdtools/fdnpkg.zip" 'BIN/*' -d "$dir/tools"
export MTOOLS_SKIP_CHECK=1
mcopy -s -i "$part" "$dos/fdtools/FDOS" ::/
mcopy -i "$part" "$dir/tools/BIN/FDINST.EXE" "$dir/tools/BIN/FDNPKG.EXE" "$dir/tools/BIN/FDNPKG.CFG" ::/FDOS/BIN/
mmd -i "$part" ::/TEMP

# snapshot NAME: every file of C: with its bytes, as a directory tree and a sorted list.
snapshot() {
    rm -rf "$dir/$1"
    mkdir -p "$dir/$1"
    mcopy -s -n -i "$part" '::/*' "$dir/$1/" 2>/dev/null
    (cd "$dir/$1" && find . -type f | sort) >"$dir/$1.list"
}
snapshot before

floppy() { # floppy NAME AUTOEXEC-LINES...
    name=$1
    shift
    cp "$dos/freedos720.img" "$dir/$name.img"
    chmod u+w "$dir/$name.img"
    { echo 'SWITCHES=/F /N'; echo 'SHELL=A:\COMMAND.COM A:\ /E:1024 /P'; } | crlf >"$dir/CONFIG.SYS"
    {
        echo '@ECHO OFF'
        echo 'SET DOSDIR=C:\FDOS'
        echo 'SET TEMP=C:\TEMP'
        echo 'SET TZ=UTC0'
        echo 'SET PATH=C:\FDOS\BIN'
        for line in "$@"; do
            case $line in
            errorlevel\ *) errorlevel "${line#errorlevel }" ;;
            *) echo "$line" ;;
            esac
        done
        echo 'A:\QUIT.COM'
    } | crlf >"$dir/AUTOEXEC.BAT"
    mcopy -o -i "$dir/$name.img" "$dir/CONFIG.SYS" "$dir/AUTOEXEC.BAT" "$helpers/QUIT.COM" "$zip" ::
}

floppy install 'C:' 'CD \' 'FDINST INSTALL A:\UNMIRROR.ZIP >A:\INSTALL.TXT' 'errorlevel INSTALL.EL' \
    'UNMIRROR /? >A:\OUT.TXT' 'errorlevel OUT.EL'
boot install "$dir/stock.bin" "$dir/install.img" "$dir/hd.img"
booted install || exit 1
for f in INSTALL.TXT INSTALL.EL OUT.TXT OUT.EL; do
    mcopy -n -i "$dir/install.img" "::$f" "$dir/$f" 2>/dev/null || bad "no $f on the floppy"
done
snapshot installed

# Installed: the package's files under C:\FDOS, byte for byte, and FDINST's own list of them.
# FDINST leaves out SOURCE\, as FreeDOS installs sources only when asked to.
mkdir -p "$dir/zip"
unzip -q "$zip" -d "$dir/zip"
(cd "$dir/zip" && find . -type f ! -path './SOURCE/*' | sed 's|^\./|./FDOS/|' | sort) >"$dir/package.list"
grep -v '^\./FDOS/PACKAGES/UNMIRROR\.LST$' "$dir/installed.list" >"$dir/installed.files"
sort "$dir/before.list" "$dir/package.list" >"$dir/want.files"
cmp -s "$dir/want.files" "$dir/installed.files" || { bad "FDINST INSTALL left on C: (< wanted, > found):"; diff "$dir/want.files" "$dir/installed.files"; cat "$dir/INSTALL.TXT"; }
grep -q '^\./FDOS/PACKAGES/UNMIRROR\.LST$' "$dir/installed.list" || bad "no C:\\FDOS\\PACKAGES\\UNMIRROR.LST"
while read -r f; do
    cmp -s "$dir/zip/${f#./FDOS/}" "$dir/installed/$f" || bad "installed $f differs from the package's"
done <"$dir/package.list"
cmp -s "$dir/OUT.TXT" "$explanation" || { bad "UNMIRROR /? from PATH printed:"; od -c "$dir/OUT.TXT" | head; }
[ "$(tr -d '\r\n' <"$dir/OUT.EL")" = "EL OUT.EL 1 " ] || bad "UNMIRROR /? from PATH: errorlevel $(cat "$dir/OUT.EL")"
[ "$(tr -d '\r\n' <"$dir/INSTALL.EL")" = "EL INSTALL.EL 0 " ] || bad "FDINST INSTALL: errorlevel $(cat "$dir/INSTALL.EL")"

# Removed: every file of C: as it was before.
floppy remove 'C:' 'CD \' 'FDINST REMOVE UNMIRROR >A:\REMOVE.TXT' 'errorlevel REMOVE.EL'
boot remove "$dir/stock.bin" "$dir/remove.img" "$dir/hd.img"
booted remove || exit 1
mcopy -n -i "$dir/remove.img" ::REMOVE.TXT "$dir/REMOVE.TXT" 2>/dev/null
snapshot removed
cmp -s "$dir/before.list" "$dir/removed.list" || { bad "FDINST REMOVE left C: with (< before, > after):"; diff "$dir/before.list" "$dir/removed.list"; cat "$dir/REMOVE.TXT"; }
while read -r f; do
    cmp -s "$dir/before/$f" "$dir/removed/$f" || bad "after FDINST REMOVE, $f differs"
done <"$dir/before.list"
[ $fail -eq 0 ] && echo "UNMIRROR.ZIP: FDINST installs exactly its files, UNMIRROR /? runs from PATH, FDINST REMOVE leaves C: as it was"
exit $fail
