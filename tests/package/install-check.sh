#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks what a desktop,
# man and bash make of the installed files.
# Usage: install-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate update-desktop-database update-mime-database man groff; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $("$prefix/bin/varnholt-cli" --version) == "varnholt-cli $version" ]] || fail "installed varnholt-cli --version"
[[ $("$prefix/bin/varnholt" --version) == "varnholt $version" ]] || fail "installed varnholt --version"
[[ -f $prefix/share/varnholt/help/varnholt.html ]] || fail "help pages"

# The menu entry.
desktop=$prefix/share/applications/varnholt.desktop
desktop-file-validate "$desktop"
for line in 'Exec=varnholt %F' 'Icon=varnholt' 'Terminal=false' 'Categories=Utility;Security;' \
  'MimeType=application/x-varnholt-container;'; do
  grep -qxF "$line" "$desktop" || fail "$desktop lacks $line"
done
grep -q '^Name\[ja\]=' "$desktop" && grep -q '^Comment\[ja\]=' "$desktop" || fail "no Japanese name or comment"

# The right click. "Open with" for every file and folder, kept out of the menu,
# in the cache a desktop reads (the main entry alone opens containers).
applications=$prefix/share/applications
desktop-file-validate "$applications/varnholt-encrypt.desktop"
grep -qxF 'NoDisplay=true' "$applications/varnholt-encrypt.desktop" || fail "the open-with entry shows in the menu"
update-desktop-database "$applications"
for type in application/octet-stream text/plain inode/directory; do
  grep -qxF "$type=varnholt-encrypt.desktop;" "$applications/mimeinfo.cache" || fail "no open-with entry for $type"
done
grep -qxF 'application/x-varnholt-container=varnholt.desktop;' "$applications/mimeinfo.cache" || fail "containers"
# Dolphin's service menus, executable as KF6 wants them.
menus=$prefix/share/kio/servicemenus
for menu in 'encrypt|varnholt --encrypt %F|Varnholt で暗号化|application/octet-stream;inode/directory;' \
  'decrypt|varnholt %F|Varnholt で復号化|application/x-varnholt-container;'; do
  IFS='|' read -r action exec name types <<<"$menu"
  file=$menus/varnholt-$action.desktop
  [[ -f $file && -x $file ]] || fail "$file is missing or not executable"
  desktop-file-validate "$file"
  for line in "Actions=$action;" "MimeType=$types" "[Desktop Action $action]" "Exec=$exec" "Name[ja]=$name"; do
    grep -qxF "$line" "$file" || fail "$file lacks $line"
  done
done
# The Nautilus extension, run as installed.
extension=$prefix/share/nautilus-python/extensions/varnholt.py
[[ -f $extension ]] || fail "$extension is missing"
/usr/bin/python3 -B "$source/tests/dist/nautilus_extension_test.py" "$extension" 2>"$scratch/extension.log" ||
  fail "the installed Nautilus extension: $(cat "$scratch/extension.log")"

# The file type, compiled as update-mime-database does for the system.
mime=$scratch/share/mime
mkdir -p "$mime/packages"
cp "$prefix/share/mime/packages/varnholt.xml" "$mime/packages/"
XDG_DATA_DIRS=$scratch/share update-mime-database "$mime" 2>"$scratch/mime.log"
[[ ! -s $scratch/mime.log ]] || fail "update-mime-database: $(cat "$scratch/mime.log")"
grep -qxF '50:application/x-varnholt-container:*.enj' "$mime/globs2" || fail "no *.enj glob"
# The compiled rule: offset 0, a length of 4, the bytes.
grep -a -A1 -F '[50:application/x-varnholt-container]' "$mime/magic" | tail -1 >"$scratch/rule"
printf '>0=\0\4WQKE\n' | cmp -s - "$scratch/rule" || fail "the magic is not WQKE at offset 0: $(od -c "$scratch/rule")"
grep -q 'xml:lang="ja"' "$mime/packages/varnholt.xml" || fail "no Japanese comment"

# Icons in every size the theme looks up, each of its size.
for size in 16 32 48 64 128 256; do
  for icon in apps/varnholt.png mimetypes/application-x-varnholt-container.png; do
    file=$prefix/share/icons/hicolor/${size}x${size}/$icon
    [[ -f $file ]] || fail "$file is missing"
    dimensions=$(od -An -tu1 -j16 -N8 "$file" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [[ $dimensions == "${size}x${size}" ]] || fail "$file is $dimensions"
  done
done

for icon in apps/varnholt.svg mimetypes/application-x-varnholt-container.svg; do
  command -v xmllint >/dev/null || fail "xmllint is missing: run scripts/install-deps.sh"
  xmllint --noout "$prefix/share/icons/hicolor/scalable/$icon" || fail "$icon is no well-formed SVG"
done

# Manual pages: they format without a warning and name what they document.
for page in varnholt varnholt-cli; do
  file=$prefix/share/man/man1/$page.1.gz
  [[ -f $file ]] || fail "$file is missing"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$scratch/$page.txt") || true
  [[ -z $warnings ]] || fail "man $page: $warnings"
  grep -q "^NAME" "$scratch/$page.txt" || fail "man $page shows no NAME"
  for section in SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES; do
    grep -qx "$section" "$scratch/$page.txt" || fail "man $page lacks $section"
  done
  grep -q "Varnholt $version" "$scratch/$page.txt" || fail "man $page does not carry version $version"
done

# Bash completion, as bash-completion loads it.
completion=/usr/share/bash-completion/bash_completion
[[ -f $completion ]] || fail "bash-completion is missing: run scripts/install-deps.sh"
complete_words() {
  bash -c '
    source "$1"; source "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")"
    printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$prefix/share/bash-completion/completions/$1" "$@"
}
completes() {
  local expected=$1
  shift
  local offered
  offered=$(complete_words "$@")  # not piped into grep -q, which may end before bash has written all
  grep -qxF -- "$expected" <<<"$offered" || fail "completing '$*' does not offer $expected"
}
cd "$scratch"
completes keys varnholt-cli k
completes create varnholt-cli keys cr
completes export-public varnholt-cli --data-dir /tmp keys ex
completes --add-destination varnholt-cli keys create NAME --add
completes --no-check varnholt-cli dest add --no
completes --force varnholt-cli decrypt x.enj --f
completes 1 varnholt-cli settings set --anonymous ''
completes --version varnholt --v
echo "ok"
