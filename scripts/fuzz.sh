#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]   (default: 60 seconds per target)
# Builds the libFuzzer targets into build-fuzz/ (clang, ASan and UBSan), makes
# the seed corpora from the program's real outputs, then runs each target in
# turn, one process at a time (FUZZ_JOBS=N: N at a time, each on a CPU of its
# own). New corpus entries stay in
# build-fuzz/corpus/TARGET; crash inputs go to build-fuzz/crashes/TARGET,
# named at the end. Exit status 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
build=$root/build-fuzz
targets=(container_reader decrypt key_pair_file public_key_file stores password)

scripts/install-deps.sh build-cli fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVARNHOLT_BUILD_FUZZ=ON -DVARNHOLT_BUILD_DESKTOP=OFF -DVARNHOLT_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

# The seeds come from the plain build's program, so that they are what users make.
[[ -x build/bin/varnholt-cli ]] || scripts/build.sh
fuzz/make-seeds.sh build/bin/varnholt-cli "$build/seeds"

# LeakSanitizer stays on: the program frees what it takes.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets' scratch folders, gone even after a crash.
scratch_parent=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo /tmp )/varnholt-fuzz.XXXXXX")
trap 'rm -rf "$scratch_parent"' EXIT
export VARNHOLT_FUZZ_SCRATCH=$scratch_parent

# One CPU for all of it by default (the machine is shared, and decryption may
# start workers); with FUZZ_JOBS=N, N targets at a time on the first N CPUs
# this shell may use.
mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' |
  awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }')
jobs=${FUZZ_JOBS:-1}
((jobs < 1)) && jobs=1
((jobs > ${#cpus[@]})) && jobs=${#cpus[@]}

# Runs one target on one CPU; its exit status lands in build-fuzz/logs/TARGET.status.
run_target() {
  local target=$1 cpu=$2
  local corpus=$build/corpus/$target crashes=$build/crashes/$target log=$build/logs/$target.log
  mkdir -p "$corpus" "$crashes" "$build/logs"
  # Whole decryptions cost an RSA operation per 8 KiB: small containers keep it quick.
  local max_len=150000 status=0
  [[ $target == decrypt ]] && max_len=20000
  # The first corpus folder takes new entries; the seeds are only read.
  taskset -c "$cpu" "$build/bin/fuzz_$target" "$corpus" "$build/seeds/$target" -dict=fuzz/varnholt.dict \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"$log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$target.status"
}

for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  for ((slot = 0; slot < jobs && first + slot < ${#targets[@]}; slot++)); do
    target=${targets[first + slot]}
    echo "== $target: $seconds s (CPU ${cpus[slot]})"
    run_target "$target" "${cpus[slot]}" &
  done
  wait
done

failed=()
summary=()
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  runs=$(awk '/number_of_executed_units/ { print $2 }' "$log")
  summary+=("$(printf '%-17s %10s executions  %s entries in corpus' "$target" "${runs:-?}" "$(ls "$build/corpus/$target" | wc -l)")")
  if [[ $(cat "$build/logs/$target.status" 2>/dev/null || echo 1) -ne 0 ]]; then
    failed+=("$target")
    tail -n 40 "$log"
  fi
done

echo
printf '%s\n' "${summary[@]}"
echo "logs: $build/logs"
if [[ ${#failed[@]} -ne 0 ]]; then
  echo "FAILED: ${failed[*]}; inputs kept in:"
  for target in "${failed[@]}"; do echo "  $build/crashes/$target"; done
  exit 1
fi
echo "no crash; crash inputs would be kept in $build/crashes/TARGET"
