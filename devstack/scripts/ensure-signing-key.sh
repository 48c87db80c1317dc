#!/usr/bin/env bash
# Makes sure DIR holds a minisign key pair for the update installers:
#   DIR/minisign.key      secret key (unencrypted, development only) used by devstack to sign
#   DIR/minisign.pub      public key, given to the host build as the updater's verification key
#   DIR/minisign.pub.b64  the public-key file as one Base64 line (the host's configuration form)
# Usage: devstack/scripts/ensure-signing-key.sh DIR
set -euo pipefail
dir="${1:?usage: ensure-signing-key.sh DIR}"
command -v minisign >/dev/null || { echo "minisign is not installed (apt-get install minisign)" >&2; exit 1; }
mkdir -p "$dir"
if [ ! -s "$dir/minisign.key" ] || [ ! -s "$dir/minisign.pub" ]; then
  rm -f "$dir/minisign.key" "$dir/minisign.pub" "$dir/minisign.pub.b64"
  minisign -G -W -p "$dir/minisign.pub" -s "$dir/minisign.key" >/dev/null
  chmod 600 "$dir/minisign.key"
fi
if [ ! -s "$dir/minisign.pub.b64" ] || [ "$dir/minisign.pub" -nt "$dir/minisign.pub.b64" ]; then
  base64 -w0 "$dir/minisign.pub" > "$dir/minisign.pub.b64"
fi
echo "$dir/minisign.pub"
