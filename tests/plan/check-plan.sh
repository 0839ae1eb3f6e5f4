#!/usr/bin/env bash
# check-plan.sh WINE-RUN ROOT PLAN-EXE NAME.log: the plan of NAME.log must be NAME.expected
# byte for byte, with exit code 0; or, when NAME.stderr exists, the plan tool must fail with
# exit code 1 and print that text (the log's path stands for @LOG@) to standard error.
set -u
run=$1 root=$2 plan=$3 log=$4
base=${log%.log}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$run" "$root" "$plan" "$log" >"$out" 2>"$err"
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
