#!/usr/bin/env bash
# bench/run.sh [MiB ...]   (default: 64)
# Times varnholt-cli encrypt and decrypt as whole processes on random files of
# the given sizes (in the page cache), median of 5 runs each, with the peak
# memory of the runs, and compares them with the format's own speed limit that
# format_limit measures in the same run. ratio = limit time / our time, i.e.
# the share of the limit's speed we reach on all usable CPUs.
# Environment: BENCH_RUNS (5), LIMIT_SECONDS and LIMIT_ROUNDS (format_limit -t, -r).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_NUMERIC=C  # a decimal point in $EPOCHREALTIME and awk
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(64)
runs=${BENCH_RUNS:-5}

cli=build/bin/varnholt-cli
limit=build/bin/format_limit
[[ -x $cli && -x $limit ]] || scripts/build.sh
[[ -x /usr/bin/time ]] || { echo "bench/run.sh: /usr/bin/time is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/varnholt-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data
"$cli" --data-dir "$data" keys create bench --local >/dev/null 2>&1
"$cli" --data-dir "$data" keys export-public 0 "$work/bench.key"

# Runs a command once to warm up, then $runs times; prints "median_seconds peak_kib".
measure() {
  local i started ended
  "$@" >/dev/null
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    # The shell's microsecond clock around the whole process; time(1) for its peak memory.
    started=$EPOCHREALTIME
    /usr/bin/time -o "$work/rss" -f %M "$@" >/dev/null
    ended=$EPOCHREALTIME
    echo "$started $ended $(cat "$work/rss")" >>"$work/times"
  done
  local peak median
  peak=$(awk '$3 > p { p = $3 } END { print p }' "$work/times")
  median=$(awk '{ printf "%.6f\n", $2 - $1 }' "$work/times" | sort -n |
    awk '{ t[NR] = $1 } END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  echo "$median $peak"
}

echo "# $(date -u +%FT%TZ) $(uname -n) cpus=$(nproc) $(git rev-parse --short HEAD 2>/dev/null || echo '-')"
"$limit" ${LIMIT_SECONDS:+-t "$LIMIT_SECONDS"} ${LIMIT_ROUNDS:+-r "$LIMIT_ROUNDS"} "${sizes[@]}" | tee "$work/limit"

printf '\n%-6s %-8s %8s %8s %9s %9s %6s\n' MiB command seconds MiB/s peak_MiB limit_s ratio
for mib in "${sizes[@]}"; do
  source=$work/source.bin
  head -c "$((mib * 1048576))" /dev/urandom >"$source"
  cat "$source" >/dev/null
  line=$(grep "^LIMIT size_mib=$mib " "$work/limit")
  # The LIMIT line's figures for all usable CPUs: the 2nd and 4th times.
  read -r dec_limit enc_limit < <(awk '{ split($5, d, "="); split($7, e, "="); print d[2], e[2] }' <<<"$line")

  read -r enc_s enc_kib < <(measure "$cli" --data-dir "$data" encrypt --no-progress --force --key "$work/bench.key" \
    "$source" -o "$work/out.enj")
  read -r dec_s dec_kib < <(measure "$cli" --data-dir "$data" decrypt --no-progress --force "$work/out.enj" \
    -o "$work/plain.bin")
  cmp -s "$source" "$work/plain.bin" || { echo "bench/run.sh: the decrypted file differs" >&2; exit 1; }

  for row in "encrypt $enc_s $enc_kib $enc_limit" "decrypt $dec_s $dec_kib $dec_limit"; do
    read -r what s kib lim <<<"$row"
    awk -v mib="$mib" -v what="$what" -v s="$s" -v kib="$kib" -v lim="$lim" \
      'BEGIN { printf "%-6s %-8s %8.3f %8.1f %9.1f %9.3f %6.2f\n", mib, what, s, mib / s, kib / 1024, lim, lim / s }'
  done
  rm -f "$source" "$work/out.enj" "$work/plain.bin"
done
