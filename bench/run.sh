#!/usr/bin/env bash
# bench/run.sh [MiB ...]   (default: 64)
# bench/run.sh --batch     (many files in one run; see run_batch below)
# Times varnholt-cli encrypt and decrypt as whole processes on random files of
# the given sizes (in the page cache), 5 runs each, and compares every run with
# the format's own speed limit (format_limit: the format's crypto alone on all
# usable CPUs, no I/O).
#
# This machine's speed drifts by a quarter from one second to the next, so a
# limit measured once at the start says little about a run a minute later.
# The limit is measured again between the runs, and each run is compared with
# the mean of the two limits measured just before and just after it (ratio),
# and with the faster of the two (ratio_f, which favours the limit).
# A ratio is the limit's time over ours, the share of the limit's speed we
# reach; the table gives the medians over the runs.
#
# When gpg is installed it encrypts and decrypts the same file (RSA-2048 key,
# AES-256, no compression) in the same rounds, and the last lines say how our
# speed compares, run by run.
#
# Outputs are removed and the disk is synced before each timed run:
# replacing a file costs the removal of the old one, and the last run's
# writeback is no part of this one. (Our runs wait for their own data to
# reach the disk; gpg's do not.)
# Environment: BENCH_RUNS (5, 3 with --batch); BENCH_BUILD (build); LIMIT_SECONDS and LIMIT_ROUNDS for the full
# limit printed first (format_limit -t, -r); PAIRED_LIMIT_SECONDS (0.5) for
# each test of the limits between the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_NUMERIC=C  # a decimal point in $EPOCHREALTIME and awk
batch=0
if [[ ${1:-} == --batch ]]; then
  batch=1
  shift
fi
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(64)
runs=${BENCH_RUNS:-$((batch ? 3 : 5))}
paired_seconds=${PAIRED_LIMIT_SECONDS:-0.5}

scripts/install-deps.sh build-cli bench
# BENCH_BUILD: another build folder (made and built beforehand) to time.
cli=${BENCH_BUILD:-build}/bin/varnholt-cli
limit=${BENCH_BUILD:-build}/bin/format_limit
[[ -x $cli && -x $limit ]] || scripts/build.sh varnholt-cli format_limit

work=$(mktemp -d /tmp/varnholt-bench.XXXXXX)
gpg_home=$work/gnupg
cleanup() {
  [[ -d $gpg_home ]] && GNUPGHOME=$gpg_home gpgconf --kill all >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
data=$work/data
"$cli" --data-dir "$data" keys create bench --local >/dev/null 2>&1
"$cli" --data-dir "$data" keys export-public 0 "$work/bench.key"

gpg_cmd=()
if command -v gpg >/dev/null; then
  mkdir -m 700 "$gpg_home"
  gpg_cmd=(gpg --homedir "$gpg_home" --batch --yes --quiet --pinentry-mode loopback --passphrase '')
  "${gpg_cmd[@]}" --quick-gen-key 'bench <bench@localhost>' rsa2048 encr never 2>/dev/null || gpg_cmd=()
fi

# Runs a command once and sets the variables named by $1 and $2 to its
# seconds (the shell's microsecond clock around the whole process) and peak
# KiB (time(1)). A command that fails ends the benchmark: its time means
# nothing.
time_once() {
  local -n seconds_var=$1 kib_var=$2
  shift 2
  local started ended
  started=$EPOCHREALTIME
  if ! /usr/bin/time -o "$work/rss" -f %M "$@" >"$work/stdout"; then
    echo "bench/run.sh: failed: $*" >&2
    exit 1
  fi
  ended=$EPOCHREALTIME
  seconds_var=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.6f", b - a }')
  kib_var=$(tail -n 1 "$work/rss")
}

# The limit on all CPUs for one size, now: "decrypt_seconds encrypt_seconds".
paired_limit() {
  "$limit" -c -r 1 -t "$paired_seconds" "$1" | tee -a "$work/limits.log" |
    awk '/^LIMIT/ { for (i = 1; i <= NF; i++) { split($i, f, "="); if (f[1] ~ /^dec_/) d = f[2]; if (f[1] ~ /^enc_/) e = f[2] }
                    print d, e }'
}

median() { sort -g | awk '{ t[NR] = $1 } END { if (NR == 0) print "nan"; else printf "%.3f\n", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

# The medians over a file of rows "seconds peak_kib limit_before limit_after":
# "seconds peak_kib limit ratio ratio_f" (see above; peak_kib is the highest).
summary() {
  local s kib lim ratio ratio_f
  s=$(awk '{ print $1 }' "$1" | median)
  kib=$(awk '$2 > p { p = $2 } END { print p }' "$1")
  lim=$(awk '{ print ($3 + $4) / 2 }' "$1" | median)
  ratio=$(awk '{ print ($3 + $4) / 2 / $1 }' "$1" | median)
  ratio_f=$(awk '{ print ($3 < $4 ? $3 : $4) / $1 }' "$1" | median)
  echo "$s $kib $lim $ratio $ratio_f"
}


# --batch: COUNT files of KiB each, encrypted by one process for one
# destination (-d, one container each), for 100 x 1 MiB and 1000 x 10 KiB.
# Each run is compared with two limits measured just before and after it:
# the set's (format_limit -n: every file's own chunks and key block) and the
# limit for the same bytes as one file. gpg --multifile encrypts the same
# files in the same rounds; it writes each .gpg beside its source and does
# not wait for the disk, while we print a path only once its container is
# on disk.
batch_limits() {  # COUNT KiB -> "set_enc_s bytes_enc_s"
  local mib
  mib=$(awk -v k="$2" 'BEGIN { printf "%.9g", k / 1024 }')
  "$limit" -c -r 1 -t "$paired_seconds" -n "$1" "$mib" | tee -a "$work/limits.log" |
    awk -v total="$(awk -v n="$1" -v m="$mib" 'BEGIN { print n * m }')" '
      /processes?: / { for (i = 1; i <= NF; i++) if ($i == "encrypt") rate = $(i + 1) }
      /^LIMIT/ { for (i = 1; i <= NF; i++) { split($i, f, "="); if (f[1] ~ /^enc_/) e = f[2] } }
      END { print e, total / rate }'
}

run_batch() {
  local count=$1 kib=$2 set=$work/set-$1x$2 i
  mkdir -p "$set/src" "$set/out"
  local files=()
  for ((i = 0; i < count; i++)); do
    files+=("$set/src/$(printf 'f%04d.bin' "$i")")
  done
  for f in "${files[@]}"; do head -c "$((kib * 1024))" /dev/urandom >"$f"; done
  cat "${files[@]}" >/dev/null
  local encrypt=("$cli" --data-dir "$data" encrypt --no-progress --key "$work/bench.key" "${files[@]}" -d "$set/out")
  local gpg_encrypt=()
  [[ ${#gpg_cmd[@]} -gt 0 ]] && gpg_encrypt=("${gpg_cmd[@]}" --trust-model always --compress-algo none
    --cipher-algo AES256 -r bench@localhost --multifile -e "${files[@]}")
  clean() { rm -f "$set"/out/* "$set"/src/*.gpg "$set"/plain/*; }

  # One untimed round: the page cache, gpg's agent, and a check that every
  # path is printed and that the first and last containers decrypt.
  clean
  "${encrypt[@]}" >"$work/stdout"
  [[ $(wc -l <"$work/stdout") -eq $count ]] || { echo "bench/run.sh: not every path was printed" >&2; exit 1; }
  mkdir -p "$set/plain"
  "$cli" --data-dir "$data" decrypt --no-progress "$set/out/f0000.enj" "$set/out/$(basename "${files[-1]}" .bin).enj" \
    -d "$set/plain" >/dev/null
  cmp -s "${files[0]}" "$set/plain/f0000.bin" && cmp -s "${files[-1]}" "$set/plain/$(basename "${files[-1]}")" ||
    { echo "bench/run.sh: a decrypted file differs" >&2; exit 1; }
  [[ ${#gpg_encrypt[@]} -gt 0 ]] && "${gpg_encrypt[@]}"

  : >"$work/rows"
  read -r set_before bytes_before < <(batch_limits "$count" "$kib")
  for ((i = 0; i < runs; i++)); do
    clean
    sync
    time_once enc_s enc_kib "${encrypt[@]}"
    [[ $(wc -l <"$work/stdout") -eq $count ]] || { echo "bench/run.sh: not every path was printed" >&2; exit 1; }
    gpg_s=nan
    if [[ ${#gpg_encrypt[@]} -gt 0 ]]; then
      sync
      time_once gpg_s _kib "${gpg_encrypt[@]}"
    fi
    read -r set_after bytes_after < <(batch_limits "$count" "$kib")
    echo "$enc_s $enc_kib $set_before $set_after $bytes_before $bytes_after $gpg_s" >>"$work/rows"
    set_before=$set_after bytes_before=$bytes_after
  done
  echo "# ${count} x ${kib} KiB, each run: encrypt_s, the set's limit before and after, the same bytes' limit before and after, gpg_s"
  awk '{ printf "#   %.3f  %.3f %.3f  %.3f %.3f  %s\n", $1, $3, $4, $5, $6, $7 }' "$work/rows"
  local s lim ratio ratio_b kib_peak
  awk '{ print $1, $2, $5, $6 }' "$work/rows" >"$work/one"
  read -r _ _ _ ratio_b _ < <(summary "$work/one")
  awk '{ print $1, $2, $3, $4 }' "$work/rows" >"$work/one"
  read -r s kib_peak lim ratio _ < <(summary "$work/one")
  results+=("$(awk -v n="$count" -v k="$kib" -v s="$s" -v kib="$kib_peak" -v lim="$lim" -v r="$ratio" -v rb="$ratio_b" \
    'BEGIN { printf "%-11s %-8s %8.3f %8.1f %9.1f %9.3f %6.2f %7.2f", n "x" k "K", "encrypt", s, n * k / 1024 / s, kib / 1024, lim, r, rb }')")
  if [[ ${#gpg_encrypt[@]} -gt 0 ]]; then
    s=$(awk '{ print $7 }' "$work/rows" | median)
    results+=("$(awk -v n="$count" -v k="$kib" -v s="$s" \
      'BEGIN { printf "%-11s %-8s %8.3f %8.1f %9s %9s %6s %7s", n "x" k "K", "gpg-enc", s, n * k / 1024 / s, "-", "-", "-", "-" }')")
    results+=("# ${count} x ${kib} KiB against gpg, run by run (gpg's time / ours, median): $(awk '{ print $7 / $1 }' "$work/rows" | median) (gpg does not wait for the disk; we do)")
  fi
  rm -rf "$set"
}

if [[ $batch == 1 ]]; then
  echo "# $(date -u +%FT%TZ) $(uname -n) cpus=$(nproc) $(git rev-parse --short HEAD 2>/dev/null || echo '-') batch; load: $(uptime | sed 's/.*load average: //')"
  results=()
  run_batch 100 1024
  run_batch 1000 10
  echo "# load after: $(uptime | sed 's/.*load average: //')"
  printf '\n%-11s %-8s %8s %8s %9s %9s %6s %7s\n' files command seconds MiB/s peak_MiB limit_s ratio ratio_b
  printf '# ratio: the set'"'"'s limit (each file'"'"'s chunks and key block) over our time; ratio_b: the limit for the same bytes as one file\n'
  printf '%s\n' "${results[@]}"
  exit 0
fi

echo "# $(date -u +%FT%TZ) $(uname -n) cpus=$(nproc) $(git rev-parse --short HEAD 2>/dev/null || echo '-')"
echo "# the full limit, once:"
"$limit" ${LIMIT_SECONDS:+-t "$LIMIT_SECONDS"} ${LIMIT_ROUNDS:+-r "$LIMIT_ROUNDS"} "${sizes[@]}" | grep -E '^LIMIT|process'

source=$work/source.bin
container=$work/out.enj
plain=$work/plain.bin
results=()
for mib in "${sizes[@]}"; do
  head -c "$((mib * 1048576))" /dev/urandom >"$source"
  cat "$source" >/dev/null
  encrypt=("$cli" --data-dir "$data" encrypt --no-progress --key "$work/bench.key" "$source" -o "$container")
  decrypt=("$cli" --data-dir "$data" decrypt --no-progress "$container" -o "$plain")
  gpg_encrypt=() gpg_decrypt=()
  if [[ ${#gpg_cmd[@]} -gt 0 ]]; then
    gpg_encrypt=("${gpg_cmd[@]}" --trust-model always --compress-algo none --cipher-algo AES256
      -r bench@localhost -o "$work/out.gpg" -e "$source")
    gpg_decrypt=("${gpg_cmd[@]}" -o "$work/plain.gpg" -d "$work/out.gpg")
  fi
  # One untimed round first: the page cache, the CPUs' clocks, gpg's agent.
  rm -f "$container" "$plain" "$work/out.gpg" "$work/plain.gpg"
  "${encrypt[@]}" >/dev/null
  "${decrypt[@]}" >/dev/null
  cmp -s "$source" "$plain" || { echo "bench/run.sh: the decrypted file differs" >&2; exit 1; }
  if [[ ${#gpg_encrypt[@]} -gt 0 ]]; then
    "${gpg_encrypt[@]}"
    "${gpg_decrypt[@]}"
  fi

  : >"$work/rows"
  read -r dec_before enc_before < <(paired_limit "$mib")
  for ((i = 0; i < runs; i++)); do
    rm -f "$container" "$plain" "$work/out.gpg" "$work/plain.gpg"
    sync
    time_once enc_s enc_kib "${encrypt[@]}"
    sync
    time_once dec_s dec_kib "${decrypt[@]}"
    cmp -s "$source" "$plain" || { echo "bench/run.sh: the decrypted file differs" >&2; exit 1; }
    gpg_enc_s=nan gpg_dec_s=nan
    if [[ ${#gpg_encrypt[@]} -gt 0 ]]; then
      sync
      time_once gpg_enc_s _kib "${gpg_encrypt[@]}"
      sync
      time_once gpg_dec_s _kib "${gpg_decrypt[@]}"
      cmp -s "$source" "$work/plain.gpg" || { echo "bench/run.sh: gpg's decrypted file differs" >&2; exit 1; }
    fi
    read -r dec_after enc_after < <(paired_limit "$mib")
    echo "$enc_s $enc_kib $dec_s $dec_kib $dec_before $enc_before $dec_after $enc_after $gpg_enc_s $gpg_dec_s" >>"$work/rows"
    dec_before=$dec_after enc_before=$enc_after
  done
  echo "# $mib MiB, each run: encrypt_s decrypt_s, the limits before and after it (enc_s dec_s, twice), gpg_enc_s gpg_dec_s"
  awk '{ printf "#   %.3f %.3f  %.3f %.3f  %.3f %.3f  %s %s\n", $1, $3, $6, $5, $8, $7, $9, $10 }' "$work/rows"

  for what in encrypt decrypt; do
    # our seconds, peak KiB, the limits before and after
    if [[ $what == encrypt ]]; then cols='$1, $2, $6, $8'; else cols='$3, $4, $5, $7'; fi
    awk "{ print $cols }" "$work/rows" >"$work/one"
    read -r s kib lim ratio ratio_f < <(summary "$work/one")
    results+=("$(awk -v mib="$mib" -v what="$what" -v s="$s" -v kib="$kib" -v lim="$lim" -v r="$ratio" -v rf="$ratio_f" \
      'BEGIN { printf "%-6s %-8s %8.3f %8.1f %9.1f %9.3f %6.2f %7.2f", mib, what, s, mib / s, kib / 1024, lim, r, rf }')")
  done
  if [[ ${#gpg_encrypt[@]} -gt 0 ]]; then
    for col in 9 10; do
      what=$([[ $col == 9 ]] && echo gpg-enc || echo gpg-dec)
      s=$(awk -v c="$col" '{ print $c }' "$work/rows" | median)
      results+=("$(awk -v mib="$mib" -v what="$what" -v s="$s" \
        'BEGIN { printf "%-6s %-8s %8.3f %8.1f %9s %9s %6s %7s", mib, what, s, mib / s, "-", "-", "-", "-" }')")
    done
    results+=("# $mib MiB against gpg, run by run (gpg's time / ours, median): encrypt $(awk '{ print $9 / $1 }' \
      "$work/rows" | median), decrypt $(awk '{ print $10 / $3 }' "$work/rows" | median)")
  fi
  rm -f "$source" "$container" "$plain" "$work/out.gpg" "$work/plain.gpg"
done

printf '\n%-6s %-8s %8s %8s %9s %9s %6s %7s\n' MiB command seconds MiB/s peak_MiB limit_s ratio ratio_f
printf '%s\n' "${results[@]}"
