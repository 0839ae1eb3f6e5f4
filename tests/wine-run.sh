#!/usr/bin/env bash
# The cross build's test emulator: wine-run.sh ROOT PROGRAM [ARGS...] runs a Windows program
# in the test run's Wine (tests/wine-env.sh), setting that Wine up first when needed.
set -u
root=$1
shift
"$(dirname "$0")/wine-env.sh" ensure "$root" || exit 1
. "$root/env"
exec wine "$@"
