#!/usr/bin/env bash
# run-fuzz.sh BUILD-DIR SECONDS: runs the native install-log fuzzer for SECONDS, starting from
# the plan tests' logs, keeping what it finds interesting in BUILD-DIR/corpus. Fails on any
# crash, sanitizer report or broken invariant (the reproducer is left in BUILD-DIR).
set -eu
dir=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$dir/log_fuzz
[ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer: build it with 'make fuzz-build'"; exit 1; }
mkdir -p "$dir/corpus"
cd "$dir"
exec "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus "$here/../plan"
