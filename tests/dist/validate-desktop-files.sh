#!/usr/bin/env bash
# Every .desktop file of dist/ as desktop-file-validate sees it: no error and
# no warning (hints are shown).
# Usage: validate-desktop-files.sh DIST_DIR
set -euo pipefail
command -v desktop-file-validate >/dev/null || { echo "FAIL: desktop-file-validate is missing: run scripts/install-deps.sh test" >&2; exit 1; }
count=0 failed=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  status=0
  said=$(desktop-file-validate "$file" 2>&1) || status=$?
  [[ -z $said ]] || echo "$said"
  if [[ $status -ne 0 ]] || grep -qE ': (error|warning):' <<<"$said"; then
    echo "FAIL: $file" >&2
    failed=1
  fi
done < <(find "$1" -name '*.desktop' -print0)
[[ $count -ge 4 ]] || { echo "FAIL: only $count .desktop files under $1" >&2; exit 1; }
[[ $failed -eq 0 ]] && echo "$count files: ok"
