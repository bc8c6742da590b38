#!/usr/bin/env bash
# Builds, starts the local service on 127.0.0.1 (port $VORLEN_LOCAL_PORT, 8888 by default) and the
# program in the test environment against it.
#   --no-build       start what build/ holds, without building first
#   --second-device  one more program (another device of the same user) with a data folder of its
#                    own, against the service a first `scripts/run.sh` keeps running
# Arguments after these go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
second_device=false
skip_build=false
while [ $# -gt 0 ]; do
  case "$1" in
    --second-device) second_device=true ;;
    --no-build) skip_build=true ;;
    *) break ;;
  esac
  shift
done
port=${VORLEN_LOCAL_PORT:-8888}
case "$port" in
  '' | *[!0-9]*) echo "VORLEN_LOCAL_PORT must be a port number, not \"$port\"" >&2; exit 1 ;;
esac
keys="$build/local-keys"
export VORLEN_ENV=${VORLEN_ENV:-test}
# The service's users, sign-ins, devices, notes, folders, tags, safety box keys and stored
# objects live in this file, so the next run is still signed in and shows the data of this one.
data=${VORLEN_LOCAL_DATA:-$build/local-service-data.sqlite}
# The client key pair belongs to that data (the service seals the storage credentials and the
# safety box key with its public half): it lives beside it, in a folder only this user reads.
client_keys="${data%.sqlite}.keys"

# The test environment's hosts when the service is not on the program's default port 8888.
if [ "$port" != 8888 ] && [ -z "${VORLEN_ENVIRONMENTS:-}" ]; then
  environments="$build/local-environments-$port.json"
  mkdir -p "$build"
  cat >"$environments" <<EOF
{"test": {"baseHost": "http://127.0.0.1:$port/", "serverHost": "http://127.0.0.1:$port",
          "socketHost": "ws://127.0.0.1:$port/ws", "threeWebHost": "http://127.0.0.1:$port/",
          "streamingHost": "ws://127.0.0.1:$port/stream/ws", "storageHost": "http://127.0.0.1:$port/oss"}}
EOF
  export VORLEN_ENVIRONMENTS="$environments"
fi

run_program() {
  # The web view's sandbox refuses to start for root, and the program would end at the first web
  # page: as root it runs without it (run as a normal user to keep it).
  if [ "$(id -u)" = 0 ] && [[ " ${QTWEBENGINE_CHROMIUM_FLAGS:-} " != *" --no-sandbox "* ]]; then
    echo "running as root: the web view runs without its sandbox" >&2
    export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--no-sandbox"
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "$build/vorlen_desktop" "$@"
  else
    "$build/vorlen_desktop" "$@"
  fi
}

use_client_key() {
  if [ ! -r "$client_keys/client_private_key.pem" ]; then
    echo "no client key in $client_keys: start scripts/run.sh first" >&2
    exit 1
  fi
  export VORLEN_CLIENT_PRIVATE_KEY_FILE="$client_keys/client_private_key.pem"
}

if $second_device; then
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || [ ! -f "$keys/server_public_key.pem" ]; then
    echo "no local service on 127.0.0.1:$port: start scripts/run.sh first" >&2
    exit 1
  fi
  export VORLEN_SERVER_PUBLIC_KEY_FILE=${VORLEN_SERVER_PUBLIC_KEY_FILE:-$keys/server_public_key.pem}
  use_client_key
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

if ! $skip_build; then
  bash "$root/scripts/build.sh" >/dev/null
fi
for binary in "$build/tools/local_service/vorlen_local_service" "$build/vorlen_desktop"; do
  if [ ! -x "$binary" ]; then
    echo "$binary is not built: run scripts/run.sh without --no-build" >&2
    exit 1
  fi
done
# A throwaway key pair for the SMS captcha of local runs: the service opens what the program seals.
if [ ! -f "$keys/server_private_key.pem" ]; then
  mkdir -p "$keys" && chmod 700 "$keys"
  (umask 077 && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
    -out "$keys/server_private_key.pem" 2>/dev/null)
  openssl pkey -in "$keys/server_private_key.pem" -pubout -out "$keys/server_public_key.pem"
fi
export VORLEN_SERVER_PUBLIC_KEY_FILE=${VORLEN_SERVER_PUBLIC_KEY_FILE:-$keys/server_public_key.pem}
# The client pair, made once and reused by every later run and the second device.
if [ ! -f "$client_keys/client_private_key.pem" ]; then
  mkdir -p "$client_keys" && chmod 700 "$client_keys"
  (umask 077 && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
    -out "$client_keys/client_private_key.pem" 2>/dev/null &&
    openssl pkey -in "$client_keys/client_private_key.pem" -pubout -out "$client_keys/client_public_key.pem")
fi
chmod 700 "$client_keys"
chmod 600 "$client_keys/client_private_key.pem" "$client_keys/client_public_key.pem"
use_client_key
echo "client key pair: $client_keys"
# A microphone for machines without an audio server: recording and dictation hear this WAV
# (16 kHz mono, a voiced tone rising and falling like syllables), made on the first run. Set
# VORLEN_AUDIO_INPUT_FILE to another WAV, or to nothing to use the system's microphone.
if [ -z "${VORLEN_AUDIO_INPUT_FILE+set}" ]; then
  microphone="$build/local-microphone.wav"
  if [ ! -f "$microphone" ]; then
    /usr/bin/python3 - "$microphone" <<'WAV'
import math, struct, sys, wave
rate, seconds = 16000, 20
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * seconds):
        t = i / rate
        syllable = 0.55 + 0.45 * math.sin(2 * math.pi * 4 * t)
        voice = math.sin(2 * math.pi * 180 * t) + 0.5 * math.sin(2 * math.pi * 360 * t)
        frames += struct.pack("<h", round(9000 * syllable * voice))
    w.writeframes(bytes(frames))
WAV
  fi
  export VORLEN_AUDIO_INPUT_FILE="$microphone"
fi
if [ -n "${VORLEN_AUDIO_INPUT_FILE:-}" ]; then
  echo "microphone: $VORLEN_AUDIO_INPUT_FILE (VORLEN_AUDIO_INPUT_FILE)"
fi
# The SMS code the local service accepts for sign-in by phone.
sms_code=${VORLEN_LOCAL_SMS_CODE:-$(printf '%04d' $((RANDOM % 10000)))}
echo "local sign-in: any mainland phone number, SMS code $sms_code"
(umask 077 && echo "$sms_code" >"$keys/sms-code")
echo "local service data: $data"
"$build/tools/local_service/vorlen_local_service" --port "$port" --sms-code "$sms_code" \
  --server-private-key "$keys/server_private_key.pem" \
  --client-public-key "$client_keys/client_public_key.pem" --data "$data" &
service=$!
cleanup() { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
# The program starts once the service listens (it would start offline otherwise); a service that
# refused to start (an unreadable key, a data file it cannot write) ends the run with its reason.
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  if ! kill -0 "$service" 2>/dev/null; then
    wait "$service" || true
    echo "the local service did not start (see above)" >&2
    exit 1
  fi
  sleep 0.1
done
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "the local service does not answer on 127.0.0.1:$port" >&2
  exit 1
fi
run_program "$@"
