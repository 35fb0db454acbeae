#!/usr/bin/env bash
# Kills varnholt-cli with SIGKILL at random moments of key creation, import,
# removal and decryption, lets the next run go, and checks that nothing is
# left behind: no key file that keys.conf does not list, no marker, no
# temporary or hidden staged file, no partial output.
# Usage: scripts/kill-loop.sh [ROUNDS]   (default 120; build/bin/varnholt-cli must exist)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-120}
cli=$PWD/build/bin/varnholt-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mine=$work/mine      # creates and decrypts
other=$work/other    # imports and removes
out=$work/out
mkdir -p "$out"

"$cli" --data-dir "$mine" keys create base --local >/dev/null 2>&1
"$cli" --data-dir "$mine" keys export-pair 0 "$work/pair.exp"
"$cli" --data-dir "$mine" keys export-public 0 "$work/pub.key"
head -c $((24 << 20)) /dev/urandom >"$work/big.bin"
"$cli" --data-dir "$mine" encrypt --key "$work/pub.key" "$work/big.bin" -o "$work/big.enj" --no-progress

# Every key file listed, nothing else in keys/, temp/ empty, no staged file anywhere.
check() {
  local data=$1 listed f
  listed=$(grep -a '^FILE=' "$data/keys.conf" | sed 's/^FILE=//; s/\r$//' | sort -u)
  for f in $(ls -A "$data/keys"); do
    if ! grep -qxF "$f" <<<"$listed"; then echo "left in $data/keys: $f"; return 1; fi
  done
  if [[ -n "$(ls -A "$data/temp")" ]]; then echo "left in $data/temp: $(ls -A "$data/temp")"; return 1; fi
  if ls -A "$data" | grep -q '^\.tmp'; then echo "staged file left in $data"; return 1; fi
}
check_out() {
  local f
  for f in $(ls -A "$out"); do
    if [[ $f == .tmp* ]]; then echo "staged plaintext left: $f"; return 1; fi
    if ! cmp -s "$out/$f" "$work/big.bin"; then echo "partial output: $f"; return 1; fi
  done
}

declare -A kills=() finished=()
left=0
for ((i = 0; i < rounds; i++)); do
  op=(create import remove decrypt)
  op=${op[$((i % 4))]}
  env=()
  # Delays in tenths of a millisecond: an import or a removal is over in about 10 ms.
  case $op in
    create) args=(--data-dir "$mine" keys create "k$i" --local); delay=$((RANDOM % 4000)) ;;
    import) args=(--data-dir "$other" keys import "$work/pair.exp" imported); delay=$((RANDOM % 150)) ;;
    remove)
      "$cli" --data-dir "$other" keys import "$work/pair.exp" imported >/dev/null 2>&1 || true
      args=(--data-dir "$other" keys remove 0); delay=$((RANDOM % 150)) ;;
    decrypt)
      # Half of the runs as on a file system without unnamed files.
      ((i % 8 == 3)) && env=(VARNHOLT_TEST_NAMED_TEMP=1)
      args=(--data-dir "$mine" decrypt "$work/big.enj" -o "$out/plain$i.bin" --no-progress); delay=$((RANDOM % 3000)) ;;
  esac
  # Some imports and removals are stopped, then killed, right between the key file and keys.conf.
  if ((i % 5 == 1 || i % 5 == 2)) && [[ $op == import || $op == remove ]]; then
    env+=(VARNHOLT_TEST_STOP_AT=$([[ $op == import ]] && echo key-file || echo key-drop))
  fi
  env "${env[@]}" "$cli" "${args[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%04d' "$delay")"
  if kill -9 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null || true
    kills[$op]=$((${kills[$op]:-0} + 1))
  else
    wait "$pid" 2>/dev/null || true
    finished[$op]=$((${finished[$op]:-0} + 1))
  fi
  # The next run into the same places settles what the kill left.
  "$cli" --data-dir "$mine" keys list >/dev/null
  "$cli" --data-dir "$other" keys list >/dev/null
  "$cli" --data-dir "$mine" encrypt --key "$work/pub.key" "$work/pair.exp" -o "$out/.probe.enj" --no-progress >/dev/null 2>&1 &&
    rm -f "$out/.probe.enj"
  if ! check "$mine" || ! check "$other" || ! check_out; then
    left=$((left + 1))
    echo "round $i ($op): something was left behind" >&2
  fi
  rm -f "$out"/plain*.bin
done
total=0
for op in create import remove decrypt; do
  printf '%-8s killed %3d  finished before the kill %3d\n' "$op" "${kills[$op]:-0}" "${finished[$op]:-0}"
  total=$((total + ${kills[$op]:-0}))
done
echo "kills: $total of $rounds rounds; rounds with anything left behind: $left"
[[ $left -eq 0 ]]
