#!/bin/sh
# Installs the Debian packages the build and the tests need, only those that are missing; more
# may be named as arguments. With --dist first: only those the tool, the floppy images and the
# package are made with.
set -eu

dist="cmake g++ g++-multilib mtools dosfstools zip git"
tests="googletest libgtest-dev dosbox libunicorn-dev zlib1g-dev libpng-dev nasm unzip qemu-system-x86 seabios busybox-static cpio procps tmux"
if [ "${1:-}" = --dist ]; then
    shift
    tests=""
fi
packages="$dist $tests $*"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "deps: no apt-get here; install these packages by hand:$missing" >&2
    exit 1
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "deps: not root and no sudo; as root, install:$missing" >&2
        exit 1
    fi
    sudo="sudo"
fi

echo "deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
