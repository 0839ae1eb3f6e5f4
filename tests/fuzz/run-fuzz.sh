#!/usr/bin/env bash
# run-fuzz.sh BUILD-DIR SECONDS [TARGET]: runs a native fuzzer for SECONDS, keeping what it finds
# interesting in a corpus of its own in BUILD-DIR. TARGET is log_fuzz (the install-log core,
# started from the plan tests' logs) or rules_fuzz (the path and key rules, started from
# tests/fuzz/rules); without one, both run, sharing the SECONDS. Fails on any crash, sanitizer
# report or broken invariant (the reproducer is left in BUILD-DIR).
set -eu
dir=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

run() {
  local target=$1 time=$2 corpus seeds
  case $target in
    log_fuzz) corpus=corpus seeds=$here/../plan ;;
    rules_fuzz) corpus=corpus-rules seeds=$here/rules ;;
    *) echo "no fuzz target $target"; exit 1 ;;
  esac
  local fuzzer=$dir/$target
  [ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer: build it with 'make fuzz-build'"; exit 1; }
  mkdir -p "$dir/$corpus"
  (cd "$dir" && "$fuzzer" -max_total_time="$time" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 "$corpus" "$seeds")
}

if [ $# -ge 3 ]; then
  run "$3" "$seconds"
else
  run log_fuzz $(( (seconds + 1) / 2 ))
  run rules_fuzz $(( seconds / 2 ))
fi
