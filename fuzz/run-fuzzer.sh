#!/usr/bin/env bash
# Runs one libFuzzer target for a short while on its checked-in seed corpus.
# usage: run-fuzzer.sh BINARY SEED_DIR WORK_DIR [SECONDS]
set -euo pipefail
binary=$1 seeds=$2 work=$3 seconds=${4:-${QV_FUZZ_SECONDS:-20}}
[ -n "$seconds" ] || seconds=20
mkdir -p "$work"
dirs=("$work")
[ -d "$seeds" ] && dirs+=("$seeds")
exec "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 "${dirs[@]}"
