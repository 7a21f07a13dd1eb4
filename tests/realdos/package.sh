#!/bin/sh
# UNMIRROR.ZIP as a FreeDOS user installs it from the project's floppy in drive B:: FreeDOS 2040
# booted by QEMU with a FAT16 hard disk whose C:\FDOS holds FreeDOS's package tools. FDINST
# INSTALL B:\UNMIRROR.ZIP puts exactly the package's files under C:\FDOS, UNMIRROR /? runs from
# PATH, FDINST REMOVE leaves C: as it was. Each floppy on a BIOS of its own: the 720 KB one on
# the stock BIOS, the 1.44 MB one on the QuadTel copy.
# usage: package.sh DOSDIR HELPERS DIST EXPLANATION
set -u
dos=$1 helpers=$2 dist=$3 explanation=$4
zip=$dist/UNMIRROR.ZIP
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

# snapshot NAME [DISK]: every file of C: with its bytes, as a directory tree and a sorted list.
snapshot() {
    rm -rf "$dir/$1"
    mkdir -p "$dir/$1"
    mcopy -s -n -i "${2:-$part}" '::/*' "$dir/$1/" 2>/dev/null
    (cd "$dir/$1" && find . -type f | sort) >"$dir/$1.list"
}
snapshot before

floppy() { # floppy NAME AUTOEXEC-LINES...
    name=$1
    shift
    cp "$dos/freedos720.img" "$dir/$name.img"
    chmod u+w "$dir/$name.img"
    { echo 'SWITCHES=/F /N'; echo 'SHELL=A:\COMMAND.COM A:\ /E:1024 /P'; } | crlf >"$dir/$name.config"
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
    } | crlf >"$dir/$name.autoexec"
    mcopy -o -i "$dir/$name.img" "$helpers/QUIT.COM" ::
    mcopy -o -i "$dir/$name.img" "$dir/$name.config" ::CONFIG.SYS
    mcopy -o -i "$dir/$name.img" "$dir/$name.autoexec" ::AUTOEXEC.BAT
}

# Installed: the package's files under C:\FDOS, byte for byte, and FDINST's own list of them.
# FDINST leaves out SOURCE\, as FreeDOS installs sources only when asked to.
mkdir -p "$dir/zip"
unzip -q "$zip" -d "$dir/zip"
(cd "$dir/zip" && find . -type f ! -path './SOURCE/*' | sed 's|^\./|./FDOS/|' | sort) >"$dir/package.list"
sort "$dir/before.list" "$dir/package.list" >"$dir/want.files"

# On each BIOS, a disk of its own: install and run, then remove.
floppyof() { [ "$1" = stock ] && echo UNMIRROR.IMG || echo UNMIR144.IMG; }
for bios in stock quadtel; do
    cp "$dir/hd.img" "$dir/$bios.hd"
    cp "$dist/$(floppyof $bios)" "$dir/$bios.b.img" # never the built image itself
    chmod u+w "$dir/$bios.b.img"
    floppy "$bios.install" 'C:' 'CD \' 'FDINST INSTALL B:\UNMIRROR.ZIP >A:\INSTALL.TXT' 'errorlevel INSTALL.EL' \
        'UNMIRROR /? >A:\OUT.TXT' 'errorlevel OUT.EL'
    floppy "$bios.remove" 'C:' 'CD \' 'FDINST REMOVE UNMIRROR >A:\REMOVE.TXT' 'errorlevel REMOVE.EL'
    boot "$bios.install" "$dir/$bios.bin" "$dir/$bios.install.img" "$dir/$bios.hd" "$dir/$bios.b.img" &
done
wait
for bios in stock quadtel; do
    booted "$bios.install" || continue
    for f in INSTALL.TXT INSTALL.EL OUT.TXT OUT.EL; do
        mcopy -n -i "$dir/$bios.install.img" "::$f" "$dir/$bios.$f" 2>/dev/null || bad "$bios: no $f on the floppy"
    done
    snapshot "$bios.installed" "$dir/$bios.hd@@$((63 * 512))"
    grep -v '^\./FDOS/PACKAGES/UNMIRROR\.LST$' "$dir/$bios.installed.list" >"$dir/$bios.installed.files"
    cmp -s "$dir/want.files" "$dir/$bios.installed.files" ||
        { bad "$bios, from $(floppyof $bios): FDINST INSTALL left on C: (< wanted, > found):"; diff "$dir/want.files" "$dir/$bios.installed.files"; cat "$dir/$bios.INSTALL.TXT"; }
    grep -q '^\./FDOS/PACKAGES/UNMIRROR\.LST$' "$dir/$bios.installed.list" || bad "$bios: no C:\\FDOS\\PACKAGES\\UNMIRROR.LST"
    while read -r f; do
        cmp -s "$dir/zip/${f#./FDOS/}" "$dir/$bios.installed/$f" || bad "$bios: installed $f differs from the package's"
    done <"$dir/package.list"
    cmp -s "$dir/$bios.OUT.TXT" "$explanation" || { bad "$bios: UNMIRROR /? from PATH printed:"; od -c "$dir/$bios.OUT.TXT" | head; }
    [ "$(tr -d '\r\n' <"$dir/$bios.OUT.EL")" = "EL OUT.EL 1 " ] || bad "$bios: UNMIRROR /? from PATH: errorlevel $(cat "$dir/$bios.OUT.EL")"
    [ "$(tr -d '\r\n' <"$dir/$bios.INSTALL.EL")" = "EL INSTALL.EL 0 " ] || bad "$bios: FDINST INSTALL: errorlevel $(cat "$dir/$bios.INSTALL.EL")"
    boot "$bios.remove" "$dir/$bios.bin" "$dir/$bios.remove.img" "$dir/$bios.hd" &
done
wait

# Removed: every file of C: as it was before.
for bios in stock quadtel; do
    booted "$bios.remove" || continue
    mcopy -n -i "$dir/$bios.remove.img" ::REMOVE.TXT "$dir/$bios.REMOVE.TXT" 2>/dev/null
    snapshot "$bios.removed" "$dir/$bios.hd@@$((63 * 512))"
    cmp -s "$dir/before.list" "$dir/$bios.removed.list" ||
        { bad "$bios: FDINST REMOVE left C: with (< before, > after):"; diff "$dir/before.list" "$dir/$bios.removed.list"; cat "$dir/$bios.REMOVE.TXT"; }
    while read -r f; do
        cmp -s "$dir/before/$f" "$dir/$bios.removed/$f" || bad "$bios: after FDINST REMOVE, $f differs"
    done <"$dir/before.list"
done
[ $fail -eq 0 ] && echo "UNMIRROR.ZIP from both floppies, on both BIOSes: FDINST installs exactly its files, UNMIRROR /? runs from PATH, FDINST REMOVE leaves C: as it was"
exit $fail
