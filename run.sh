#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program Varnholt.
# Without a display it shows the main job done by varnholt-cli instead, in a
# throw-away data folder: make a key pair, export its public key, encrypt a
# sample file for it, look into the container, decrypt it again and compare.
# Only the program it starts is installed and built, not the tests.
set -euo pipefail
cd "$(dirname "$0")"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  scripts/install-deps.sh build-cli build-desktop run-desktop
  scripts/build.sh varnholt
  exec build/bin/varnholt "$@"
fi
scripts/install-deps.sh build-cli run-cli
scripts/build.sh varnholt-cli

echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): showing the same work with varnholt-cli in a throw-away data folder instead."

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
echo "The demo's files (data folder, key, sample, container) are in $demo while it runs; it is removed at the end."
cli=(build/bin/varnholt-cli --data-dir "$demo/data")

# Prints a step and its command line, then runs it.
step() {
  local what=$1
  shift
  printf '\n== %s\n$ %s\n' "$what" "$*"
  "$@"
}

step "Make a key pair (kept in the data folder only, not published)" \
  "${cli[@]}" keys create "デモ用の鍵" --local
step "List the key pairs" "${cli[@]}" keys list
step "Export its public key: the file a correspondent downloads" \
  "${cli[@]}" keys export-public 0 "$demo/demo.key"

printf 'Varnholt のデモです。\nこのファイルは公開鍵で暗号化され、秘密鍵で復号化されます。\n' >"$demo/sample.txt"
touch -d '2007-03-01 14:04:03' "$demo/sample.txt"
step "A sample file" cat "$demo/sample.txt"

step "Encrypt it for that public key" \
  "${cli[@]}" encrypt --key "$demo/demo.key" "$demo/sample.txt" -o "$demo/sample.enj"
step "Look into the container: key identifier, stored name and time, sizes (no key needed)" \
  "${cli[@]}" inspect "$demo/sample.enj"
step "Decrypt it with the key pair" \
  "${cli[@]}" decrypt "$demo/sample.enj" -o "$demo/decrypted.txt"
step "Compare with the original (bytes and last-write time)" cmp "$demo/sample.txt" "$demo/decrypted.txt"
stat -c '%y  %n' "$demo/sample.txt" "$demo/decrypted.txt"
if [[ "$(stat -c %Y "$demo/sample.txt")" == "$(stat -c %Y "$demo/decrypted.txt")" ]]; then
  printf '\nThe decrypted file is the original, with its time restored. Start ./run.sh on a desktop for the window.\n'
else
  printf '\nThe decrypted file has the original bytes, but not its time.\n' >&2
  exit 1
fi
