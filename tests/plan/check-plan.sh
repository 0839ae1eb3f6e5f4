#!/usr/bin/env bash
# check-plan.sh NAME.log PLAN [ARGS...]: the plan of NAME.log by the plan tool (PLAN and its
# first arguments: the native build, or the test run's wine-run.sh, its Wine and the Windows
# build) must be NAME.expected byte for byte, with exit code 0; or, when NAME.stderr exists, the
# plan tool must fail with exit code 1 and print that text (the log's path stands for @LOG@) to
# standard error.
set -u
log=$1
shift
base=${log%.log}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" "$log" >"$out" 2>"$err"
code=$?
if [ -f "$base.stderr" ]; then
  [ $code -eq 1 ] || { echo "exit code $code, expected 1"; exit 1; }
  expected=$(sed "s|@LOG@|$log|" "$base.stderr")
  [ "$(cat "$err")" = "$expected" ] || { echo "stderr: $(cat "$err")"; echo "expected: $expected"; exit 1; }
  [ ! -s "$out" ] || { echo "unexpected output:"; cat "$out"; exit 1; }
  exit 0
fi
[ $code -eq 0 ] || { echo "exit code $code"; cat "$err"; exit 1; }
diff -u "$base.expected" "$out"
