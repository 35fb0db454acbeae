#!/usr/bin/env bash
# fuzz/make-seeds.sh VARNHOLT_CLI OUT_DIR
# Makes the seed corpora of the fuzz targets from what the program itself
# writes: containers of edge sizes for the fixed fuzz key pair, key files,
# the three stores (and copies with other line ends), stored passwords.
# OUT_DIR/TARGET/ is emptied and filled.
set -euo pipefail
cli=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")" && pwd)
fixed_pem=$here/../tests/data/crypto/rsa2048-a.pem
identifier=5EED0000000000000000000000000001  # kFuzzKeyIdentifier in FuzzSupport.h

work=$(mktemp -d /tmp/varnholt-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT
targets=(container_reader decrypt key_pair_file public_key_file stores password)
for t in "${targets[@]}"; do rm -rf "${out:?}/$t"; mkdir -p "$out/$t"; done
data=$work/data
run() { "$cli" --data-dir "$data" "$@"; }

# The fixed pair as an export file, then imported the way a user would.
openssl rsa -in "$fixed_pem" -RSAPublicKey_out -out "$work/public.pem" 2>/dev/null
python3 - "$identifier" "$work/public.pem" "$fixed_pem" "$work/fixed.exp" <<'PY'
import struct, sys
ident, pub, priv, out = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read(), sys.argv[4]
head = b'WQKS' + struct.pack('>I', 0x01000000) + ident.encode() + b'20260101000000000' + b'\0' * 3
open(out, 'wb').write(head + struct.pack('>II', len(pub), len(priv)) + pub + priv)
PY
run keys import "$work/fixed.exp" fuzz >/dev/null
run keys create 自分の鍵 --local --at 1 >/dev/null 2>&1
run keys list | grep -q "^0	fuzz	$identifier" || { echo "make-seeds.sh: the fixed pair is not entry 0" >&2; exit 1; }
run keys export-public 0 "$work/fixed.key"
for i in 0 1; do
  run keys export-public "$i" "$out/public_key_file/exported-$i.key"
  run keys export-pair "$i" "$out/key_pair_file/exported-$i.exp"
done

# Containers around the chunk and block sizes, under a few kinds of names.
i=0
for size in 0 1 15 16 17 8191 8192 8193 16400 122880 122881 131073; do
  case $((i % 4)) in
    0) name=file-$size.bin ;;
    1) name=報告書-$size.docx ;;
    2) name="with space $size" ;;
    3) name=$(printf 'n%.0s' {1..200})-$size ;;
  esac
  head -c "$size" /dev/urandom >"$work/$name"
  run encrypt --no-progress --force --key "$work/fixed.key" "$work/$name" -o "$work/c.enj"
  # A whole decryption of a full block is slow to fuzz; the reader takes them all.
  ((size <= 20000)) && cp "$work/c.enj" "$out/decrypt/size-$size.enj"
  cp "$work/c.enj" "$out/container_reader/size-$size.enj"
  i=$((i + 1))
done

# The stores as the program writes them, then with other line ends.
run dest add 営業部 http://127.0.0.1/a.key --no-check
run dest add backup https://example.invalid/pub/b.key --no-check
printf 'p@ss wörd\n' | run settings set --ftp ftp://example.invalid/pub --user user1 --password-stdin \
  --anonymous 0 --url http://example.invalid/pub/me.key >/dev/null
for store in dest.conf keys.conf inet.conf; do
  python3 - "$data/$store" "$out/stores/${store%.conf}" <<'PY'
import sys
text, out = open(sys.argv[1], 'rb').read(), sys.argv[2]
variants = {
    'crlf': text,
    'lf': text.replace(b'\r\n', b'\n'),
    'cr': text.replace(b'\r\n', b'\r'),
    'no-last-end': text.rstrip(b'\r\n'),
    'nul-in-line': text.replace(b'\r\n', b'\0tail\r\n', 1),
    'reversed-records': b'\r\n'.join(reversed(text.split(b'\r\n'))),
}
for name, data in variants.items():
    open(f'{out}-{name}', 'wb').write(data)
PY
done

# Stored passwords: the program's own line, and the salted layout under a
# known passphrase (first byte: the passphrase's length).
grep -a '^PASSWORD=' "$data/inet.conf" | tr -d '\r' | cut -d= -f2- | tr -d '\n' >"$work/stored"
printf '\004host' | cat - "$work/stored" >"$out/password/program"
for pass in '' secret '日本語のパスワード'; do
  printf '%s' "$pass" | openssl enc -bf-cbc -md md5 -salt -pass pass:machine -provider legacy -provider default \
    2>/dev/null >"$work/salted" || continue
  { printf '\007machine'; base64 -w0 "$work/salted"; } >"$out/password/base64-${#pass}"
  { printf '\007machine'; cat "$work/salted"; } >"$out/password/salted-${#pass}"
done
for t in "${targets[@]}"; do echo "$t: $(ls "$out/$t" | wc -l) seeds"; done
