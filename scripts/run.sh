#!/usr/bin/env bash
# Builds, starts the local service on 127.0.0.1:8888 and the program in the test environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >/dev/null
# A throwaway key pair for the SMS captcha of local runs: the service opens what the program seals.
keys="$build/local-keys"
if [ ! -f "$keys/server_private_key.pem" ]; then
  mkdir -p "$keys" && chmod 700 "$keys"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$keys/server_private_key.pem" 2>/dev/null
  openssl pkey -in "$keys/server_private_key.pem" -pubout -out "$keys/server_public_key.pem"
fi
export VORLEN_SERVER_PUBLIC_KEY_FILE=${VORLEN_SERVER_PUBLIC_KEY_FILE:-$keys/server_public_key.pem}
# The SMS code the local service accepts for sign-in by phone.
sms_code=${VORLEN_LOCAL_SMS_CODE:-$(printf '%04d' $((RANDOM % 10000)))}
echo "local sign-in: any mainland phone number, SMS code $sms_code"
# The service's notes live in this file, so a note written in one run is there in the next
# (sign in again with the same phone).
data=${VORLEN_LOCAL_DATA:-$build/local-service-data.sqlite}
echo "local service notes: $data"
"$build/tools/local_service/vorlen_local_service" --port 8888 --sms-code "$sms_code" \
  --server-private-key "$keys/server_private_key.pem" --data "$data" &
service=$!
cleanup() { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
export VORLEN_ENV=${VORLEN_ENV:-test}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/vorlen_desktop" "$@"
else
  "$build/vorlen_desktop" "$@"
fi
