#!/usr/bin/env bash
# Builds the Windows installer movra_<version>_x64-setup.exe from a built movra.exe with
# NSIS (Debian's nsis package).
#
#   make-installer.sh <movra.exe> <version> <output folder>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
EXE="$1" VERSION="$2" OUT="$3"
[[ $VERSION =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "make-installer.sh: not a release version: $VERSION" >&2; exit 2; }
# The version resource wants exactly four numbers.
VERSION4="$VERSION"
while [ "$(tr -cd . <<<"$VERSION4" | wc -c)" -lt 3 ]; do VERSION4="$VERSION4.0"; done
mkdir -p "$OUT"
SETUP="$(cd "$OUT" && pwd)/movra_${VERSION}_x64-setup.exe"
rm -f "$SETUP"
makensis -V2 -NOCD -DVERSION="$VERSION" -DVERSION4="$VERSION4" -DEXE="$(realpath "$EXE")" \
  -DICON="$HERE/movra.ico" -DOUTFILE="$SETUP" "$HERE/movra.nsi" >&2
echo "$SETUP"
