#!/bin/sh
# A run's length as make fuzz and make native take it: a whole number of seconds from 1 (0
# would be "no limit" to libFuzzer, and a run that is asked for must end). Prints the number,
# or says what is wrong and exits 2.
# usage: seconds.sh WHO NAME VALUE
who=$1 name=$2 value=$3
case $value in
'' | *[!0-9]*) false ;;
*) [ "$(expr "$value" + 0)" -gt 0 ] ;;
esac || { echo "$who: $name must be a whole number of seconds from 1, not '$value'" >&2; exit 2; }
expr "$value" + 0
