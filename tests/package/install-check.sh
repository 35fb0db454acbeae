#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks what a desktop,
# man and bash make of the installed files.
# Usage: install-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate update-desktop-database update-mime-database man groff; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh test"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
# An earlier installation's menu entry, under the name no longer used.
mkdir -p "$prefix/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Varnholt\nExec=varnholt %%F\n' >"$prefix/share/applications/varnholt.desktop"
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$build/install_manifest.txt" "$scratch/manifest"
[[ ! -e $prefix/share/applications/varnholt.desktop ]] || fail "the old varnholt.desktop is still there"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in varnholt-cli varnholt; do
  [[ $("$prefix/bin/$program" --version | head -n1) == "$program $version" ]] || fail "installed $program --version"
  "$prefix/bin/$program" --version | grep -qF GPL-3.0-or-later || fail "installed $program --version names no licence"
done
[[ -f $prefix/share/varnholt/help/varnholt.html ]] || fail "help pages"

# The menu entry.
# The menu entry, under the id the AppStream metainfo names. This prefix is on
# no system PATH, so the entries name the program by its absolute path.
program=$prefix/bin/varnholt
desktop=$prefix/share/applications/jp.travik.Varnholt.desktop
desktop-file-validate "$desktop"
grep -qF '<launchable type="desktop-id">jp.travik.Varnholt.desktop</launchable>' \
  "$prefix/share/metainfo/jp.travik.Varnholt.metainfo.xml" || fail "the metainfo does not name the menu entry"
for line in "Exec=$program %F" 'Icon=varnholt' 'Terminal=false' 'Categories=Utility;Security;' \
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
grep -qxF 'application/x-varnholt-container=jp.travik.Varnholt.desktop;' "$applications/mimeinfo.cache" || fail "containers"
grep -qxF "Exec=$program --encrypt %F" "$applications/varnholt-encrypt.desktop" || fail "open-with entry's Exec"
# Dolphin's service menus, executable as KF6 wants them.
menus=$prefix/share/kio/servicemenus
for menu in "encrypt|$program --encrypt %F|Varnholt で暗号化|application/octet-stream;inode/directory;" \
  "decrypt|$program %F|Varnholt で復号化|application/x-varnholt-container;"; do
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
  command -v xmllint >/dev/null || fail "xmllint is missing: run scripts/install-deps.sh test"
  xmllint --noout "$prefix/share/icons/hicolor/scalable/$icon" || fail "$icon is no well-formed SVG"
done

# Manual pages, English and Japanese: they format without a warning and name
# what they document.
for entry in "man1|NAME|SYNOPSIS DESCRIPTION|EXIT STATUS|ENVIRONMENT FILES" \
  "ja/man1|名前|書式 説明|終了ステータス|環境変数 ファイル"; do
  IFS='|' read -r folder name sections exit_status more <<<"$entry"
  for page in varnholt varnholt-cli; do
    file=$prefix/share/man/$folder/$page.1.gz
    [[ -f $file ]] || fail "$file is missing"
    text=$scratch/${folder//\//-}-$page.txt
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$text") || true
    [[ -z $warnings ]] || fail "man $folder/$page: $warnings"
    grep -q "^$name" "$text" || fail "man $folder/$page shows no $name"
    for section in $sections "$exit_status" $more; do
      grep -qx "$section" "$text" || fail "man $folder/$page lacks $section"
    done
    grep -q "Varnholt $version" "$text" || fail "man $folder/$page does not carry version $version"
  done
done

# Bash completion, as bash-completion loads it.
completion=/usr/share/bash-completion/bash_completion
[[ -f $completion ]] || fail "bash-completion is missing: run scripts/install-deps.sh test"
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

# Into a prefix on the system's PATH the entries name the program alone.
DESTDIR=$scratch/staged cmake --install "$build" --prefix /usr/local --component desktop >/dev/null
grep -qxF 'Exec=varnholt %F' "$scratch/staged/usr/local/share/applications/jp.travik.Varnholt.desktop" ||
  fail "an entry under /usr/local names the program by its path"

# Uninstalling as the README says: the manifest lists every file installed.
xargs -d '\n' rm -f <"$scratch/manifest"
# (mimeinfo.cache is update-desktop-database's, made above.)
left=$(find "$prefix" -type f ! -name mimeinfo.cache)
[[ -z $left ]] || fail "left after removing the manifest's files: $left"
echo "ok"
