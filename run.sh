#!/usr/bin/env bash
# Installs what is missing, builds, and starts Varnholt.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
exec build/bin/varnholt-cli --help
