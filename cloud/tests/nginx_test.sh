#!/usr/bin/env bash
# kyld-cloud as deployed: plain HTTP on loopback behind a real nginx with the site of
# cloud/deploy/nginx/kyld-cloud.conf. A whole session from kyld, its video included, through nginx to a
# pass verdict judged on the video; an
# oversized chunked body and a header flood refused by nginx; forty idle connections that do
# not keep a normal request waiting; X-Forwarded-For taken from nginx, not from the client;
# readiness and metrics refused through nginx and answered by the admin listener.
# The systemd unit is checked with systemd-analyze verify where systemd is installed.
#   nginx_test.sh KYLD KYLD_CLOUD DEV_CERT DEV_KEY KEYS_DIR SOURCE_DIR
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
kyld=$(absolute "$1") cloud=$(absolute "$2") cert=$(absolute "$3") key=$(absolute "$4") keys=$(absolute "$5")
source_dir=$(cd "$6" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -n 20 "$work/cloud.log" "$work/error.log" >&2 2>/dev/null || true; exit 1; }
passed=0
ok() { passed=$((passed + 1)); echo "ok $passed - $*"; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

command -v nginx >/dev/null || { echo "nginx is not installed"; exit 1; }
if command -v systemd-analyze >/dev/null; then
  # The unit names /usr/bin/kyld-cloud; verify a copy that names the binary under test.
  sed "s|/usr/bin/kyld-cloud|$cloud|" "$source_dir/cloud/deploy/kyld-cloud.service" >"$work/kyld-cloud.service"
  report=$(systemd-analyze verify "$work/kyld-cloud.service" 2>&1 || true)
  if grep -q "kyld-cloud.service" <<<"$report"; then fail "systemd-analyze verify reports the unit: $report"; fi
  ok "the systemd unit verifies"
fi

api_key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "$api_key" >"$work/api-keys"
cloud_port=$(free_port) admin_port=$(free_port)
"$cloud" --plain-http --listen "127.0.0.1:$cloud_port" --trusted-proxies 127.0.0.1 --db "$work/cloud.db" \
  --keys "$keys" --allow-dev-keys --api-keys "$work/api-keys" --policy any --admin-listen "127.0.0.1:$admin_port" 2>"$work/cloud.log" &
pids+=($!)

port=$(free_port)
sed -e "s|@CLOUD_PORT@|$cloud_port|" -e "s|@LISTEN@|127.0.0.1:$port|" -e "s|@CERT@|$cert|" -e "s|@KEY@|$key|" \
  "$source_dir/cloud/deploy/nginx/kyld-cloud.conf" >"$work/site.conf"
cat >"$work/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  include $work/site.conf;
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -t 2>"$work/nginx-t.log" || fail "nginx refuses the site: $(cat "$work/nginx-t.log")"
nginx -p "$work" -c "$work/nginx.conf"
url="https://127.0.0.1:$port"
for _ in $(seq 100); do curl -sf --cacert "$cert" -o /dev/null "$url/healthz" && break; sleep 0.1; done
curl -sf --cacert "$cert" -o /dev/null "$url/healthz" || fail "no answer through nginx"

# The cloud as deployed requires the session video: the session sends it, through nginx too.
out=$(KYLD_CLOUD_CA="$cert" KYLD_CLOUD_API_KEY="$api_key" "$kyld" session --living-type 2 --source virtual \
  --cloud "$url" --video-policy --out "$work/session" 2>"$work/session.log") ||
  fail "the session failed: $out $(tail -n 5 "$work/session.log")"
grep -q '"verdict":"pass"' <<<"$out" || fail "no pass verdict through nginx: $out"
grep -q '"msg":"video: session .*judged pass' "$work/cloud.log" || fail "the pass was not judged on the video"
ok "a whole session with its video through nginx passes"

for path in readyz metrics; do
  status=$(curl -s --cacert "$cert" -o "$work/refused" -w '%{http_code}' -H "Authorization: Bearer $api_key" "$url/$path")
  [ "$status" = 403 ] && grep -q '"code":"1010"' "$work/refused" || fail "/$path through nginx got $status"
done
[ "$(curl -s "http://127.0.0.1:$admin_port/readyz")" = '{"status":"ready"}' ] || fail "the admin listener is not ready"
curl -s "http://127.0.0.1:$admin_port/metrics" | grep -q '^kyld_cloud_verdicts_total{verdict="pass",check="passed"} 1$' ||
  fail "the admin listener's metrics do not count the session's verdict"
ok "readiness and metrics refused through nginx (403), answered by the admin listener"

head -c $((60 << 20)) /dev/zero | tr '\0' 'A' >"$work/big"
status=$(curl -s --cacert "$cert" -o /dev/null -w '%{http_code}' -H 'Transfer-Encoding: chunked' \
  --data-binary @"$work/big" "$url/clc/push")
[ "$status" = 413 ] || fail "a 60 MiB chunked body got $status"
ok "an oversized chunked body is refused by nginx (413)"

flood=()
for i in $(seq 2000); do flood+=(-H "X-Flood-$i: $i"); done
status=$(curl -s --cacert "$cert" -o /dev/null -w '%{http_code}' "${flood[@]}" "$url/healthz")
[ "$status" = 400 ] || [ "$status" = 431 ] || fail "2000 header lines got $status"
ok "a header flood is refused by nginx ($status)"

python3 - "$port" <<'PY' &
import socket, sys, time
idle = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(40)]
for s in idle:
    s.send(b"\x16")  # the first byte of a TLS handshake, and then nothing
time.sleep(8)
PY
pids+=($!)
sleep 1
curl -sf --max-time 5 --cacert "$cert" -o /dev/null "$url/healthz" || fail "forty idle connections kept a request waiting"
ok "forty idle connections do not hold a normal request"

# Failures count against the address nginx saw, whatever X-Forwarded-For the client sent.
for _ in $(seq 6); do
  curl -s --cacert "$cert" -o /dev/null -H "X-Forwarded-For: 198.51.100.$RANDOM" \
    --data "token=nope&verifyMsg=x" "$url/livingdetection/rpverifyh5/public/uploadVerifyMsg"
done
answer=$(curl -s --cacert "$cert" --data "token=nope&verifyMsg=x" "$url/livingdetection/rpverifyh5/public/uploadVerifyMsg")
grep -q '"code":"1006"' <<<"$answer" || fail "a client changing X-Forwarded-For escaped the failure limit: $answer"
ok "the failure limit counts the address nginx saw"
echo "$passed passed, 0 failed"
