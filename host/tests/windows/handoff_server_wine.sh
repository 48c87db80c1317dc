#!/bin/bash
# The Winsock hand-off server in a Wine process, asked by Linux curl as a browser would:
# a preflight, a hand-over from the service origin, one from a foreign origin, a flood of
# idle connections that must not hold up a real hand-over, and a second bind of its port.
# Usage: handoff_server_wine.sh <runner: wine or the emulator> <handoff_server_wine.exe>
set -u
runner=$1 exe=$2
work=$(mktemp -d)
trap 'exec 3>&-; wait; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- server output:"; cat "$work/out"; exit 1; }

mkfifo "$work/in"
$runner "$exe" <"$work/in" >"$work/out" 2>"$work/err" &
exec 3>"$work/in"
for _ in $(seq 100); do grep -q '^second bind' "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/^port \([0-9]*\).*/\1/p' "$work/out" | tr -d '\r')
[ -n "$port" ] || { cat "$work/err"; fail "the server did not start"; }
url=http://127.0.0.1:$port/desktop-auth/handoff

grep -q 'second bind refused: 127.0.0.1:' "$work/out" || fail "a second server bound the same port"

# status, then headers, of one request
ask() { curl -s -o "$work/body" -D "$work/headers" -w '%{http_code}' --max-time 10 "$@"; }

status=$(ask -X OPTIONS "$url")
[ "$status" = 204 ] || fail "preflight answered $status"
for h in 'Access-Control-Allow-Origin: \*' 'Access-Control-Allow-Methods: POST, OPTIONS' \
  'Access-Control-Allow-Headers: Content-Type' 'Access-Control-Allow-Private-Network: true'; do
  grep -qi "^$h" "$work/headers" || fail "preflight lacks $h"
done

status=$(ask -H 'Origin: https://evil.example' -H 'Content-Type: application/json' \
  --data '{"sealed":"box:{\"access_token\":\"A\",\"refresh_token\":\"R\",\"proof\":\"p\"}"}' "$url")
[ "$status" = 403 ] || fail "a foreign origin was answered $status"

# Idle connections held open while the real hand-over arrives.
for _ in $(seq 40); do (exec 5<>"/dev/tcp/127.0.0.1/$port"; sleep 2) 2>/dev/null & done
sleep 0.3
status=$(ask -H 'Origin: https://movra.example' -H 'Content-Type: application/json' \
  --data '{"sealed":"box:{\"access_token\":\"A+/=\",\"refresh_token\":\"R\",\"proof\":\"p-1\"}"}' "$url?from=web")
[ "$status" = 200 ] || fail "the hand-over was answered $status"
[ "$(cat "$work/body")" = p-1 ] || fail "the hand-over's answer was $(cat "$work/body")"
for _ in $(seq 50); do grep -q '^delivered ' "$work/out" && break; sleep 0.1; done
grep -q '^delivered movra://auth?access_token=A%2B%2F%3D&refresh_token=R&ticket=T1' "$work/out" ||
  fail "the sign-in URL was not delivered"
[ "$(grep -c '^delivered ' "$work/out")" = 1 ] || fail "a refused request delivered something"
echo "hand-off server on Winsock: all answers as expected"
