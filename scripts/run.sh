#!/usr/bin/env bash
# Builds, starts the local service on 127.0.0.1:8888 and the program in the test environment.
# With --second-device: starts one more program (another device of the same user) with a data
# folder of its own against the service a first `scripts/run.sh` keeps running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
second_device=false
if [ "${1:-}" = "--second-device" ]; then
  second_device=true
  shift
fi
keys="$build/local-keys"
export VORLEN_ENV=${VORLEN_ENV:-test}

run_program() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "$build/vorlen_desktop" "$@"
  else
    "$build/vorlen_desktop" "$@"
  fi
}

if $second_device; then
  if ! (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null || [ ! -f "$keys/server_public_key.pem" ]; then
    echo "no local service on 127.0.0.1:8888: start scripts/run.sh first" >&2
    exit 1
  fi
  export VORLEN_SERVER_PUBLIC_KEY_FILE=${VORLEN_SERVER_PUBLIC_KEY_FILE:-$keys/server_public_key.pem}
  # Its own HOME (the data folder and key-value store under it) and its own runtime folder, so
  # that the single-instance lock of the first program does not take its start over.
  device=${VORLEN_SECOND_DEVICE_DIR:-$build/second-device}
  mkdir -p "$device/home" "$device/runtime"
  chmod 700 "$device" "$device/home" "$device/runtime"
  echo "second device: data folder $device/home/tavo; sign in with the same phone," \
    "SMS code $(cat "$keys/sms-code" 2>/dev/null || echo 'as the first run printed')"
  HOME="$device/home" XDG_RUNTIME_DIR="$device/runtime" XDG_CONFIG_HOME="$device/home/.config" \
    XDG_CACHE_HOME="$device/home/.cache" XDG_DATA_HOME="$device/home/.local/share" run_program "$@"
  exit 0
fi

bash "$root/scripts/build.sh" >/dev/null
# A throwaway key pair for the SMS captcha of local runs: the service opens what the program seals.
if [ ! -f "$keys/server_private_key.pem" ]; then
  mkdir -p "$keys" && chmod 700 "$keys"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$keys/server_private_key.pem" 2>/dev/null
  openssl pkey -in "$keys/server_private_key.pem" -pubout -out "$keys/server_public_key.pem"
fi
export VORLEN_SERVER_PUBLIC_KEY_FILE=${VORLEN_SERVER_PUBLIC_KEY_FILE:-$keys/server_public_key.pem}
# The SMS code the local service accepts for sign-in by phone.
sms_code=${VORLEN_LOCAL_SMS_CODE:-$(printf '%04d' $((RANDOM % 10000)))}
echo "local sign-in: any mainland phone number, SMS code $sms_code"
(umask 077 && echo "$sms_code" >"$keys/sms-code")
# The service's users, sign-ins, devices and notes live in this file, so the next run is still
# signed in and shows the notes of this one.
data=${VORLEN_LOCAL_DATA:-$build/local-service-data.sqlite}
echo "local service data: $data"
"$build/tools/local_service/vorlen_local_service" --port 8888 --sms-code "$sms_code" \
  --server-private-key "$keys/server_private_key.pem" --data "$data" &
service=$!
cleanup() { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
# The program starts once the service listens (it would start offline otherwise).
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null && break
  sleep 0.1
done
run_program "$@"
