#!/bin/sh
# Every fuzz seed, run twice as the fuzz target runs it, must give the same run.
# usage: twice.sh BUILD BOARDTWICE
set -u
build=$1 twice=$2
. "$(dirname "$0")/../lib.sh"
"$(dirname "$0")/../../scripts/seeds.sh" "$build" "$dir/seeds"
"$twice" "$dir"/seeds/*
