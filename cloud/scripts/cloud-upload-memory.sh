#!/usr/bin/env bash
# The server memory one upload costs: a cloud on loopback, one prepared session with N images of
# a photograph (16, the most a message may hold), its peak resident size reset just before the
# upload and read after it. Prints the body size, the growth of the peak and their ratio.
#   cloud/scripts/cloud-upload-memory.sh [build dir (build)] [images (16)]
# Needs kyld-cloud and kyld-cloud-prepare built in the build dir.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
images=${2:-16}
cloud=$build/cloud/kyld-cloud
prepare=$build/cloud/kyld-cloud-prepare
cert=$build/kyld-cloud-dev-tls/cert.pem
for needed in "$cloud" "$prepare" "$cert"; do
  [ -e "$needed" ] || { echo "missing $needed: cmake --build $build --target kyld-cloud kyld-cloud-prepare"; exit 2; }
done

work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The prepared upload carries no session video: the cloud judges the message alone.
"$cloud" --listen "127.0.0.1:$port" --db "$work/cloud.db" --policy any --without-video-evidence >"$work/cloud.log" 2>&1 &
cloud_pid=$!
cleanup() {
  kill "$cloud_pid" 2>/dev/null || true
  wait "$cloud_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
  curl -sf --cacert "$cert" -o /dev/null "https://127.0.0.1:$port/healthz" && break
  sleep 0.1
done

"$prepare" --cloud "127.0.0.1:$port" --ca "$cert" --count 1 --images "$images" --out "$work/body"
head -c -1 "$work/body" >"$work/upload"  # without the line's newline
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$cloud_pid/status"; }
echo 5 >"/proc/$cloud_pid/clear_refs"
before=$(peak_kib)
answer=$(curl -s --cacert "$cert" -H 'Content-Type: application/x-www-form-urlencoded' --data-binary @"$work/upload" \
  "https://127.0.0.1:$port/livingdetection/rpverifyh5/public/uploadVerifyMsg")
after=$(peak_kib)
grep -q '"code":"0000"' <<<"$answer" || { echo "the upload was refused: $answer"; exit 1; }
body=$(stat -c %s "$work/upload")
python3 - "$body" "$before" "$after" <<'PY'
import sys
body, before, after = (int(v) for v in sys.argv[1:])
growth = (after - before) * 1024
print(f"body {body / 2**20:.2f} MiB, peak resident +{growth / 2**20:.2f} MiB, {growth / body:.2f} times the body")
PY
