#!/usr/bin/env bash
# kyld-cloud as an operator runs it: JSON log lines with a loud warning for the development
# material, health for anyone, readiness and metrics for a host server's key on the service port
# and for anyone on the admin listener, SIGHUP reloading the certificate, the protocol keys and
# the host servers' keys (a missing protocol key changes nothing; a bad API key file drops the old
# keys and disables the result endpoint until a good reload), a second server refused on the same
# port, and SIGTERM stopping with status 0.
#   operations_test.sh KYLD_CLOUD DEV_CERT DEV_KEY KEYS_DIR
set -euo pipefail
cloud=$1 cert=$2 key=$3 keys=$4
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- cloud log" >&2; cat "$work/cloud.log" >&2 || true; exit 1; }
passed=0
ok() { passed=$((passed + 1)); echo "ok $passed - $*"; }

echo "first-host-server-key-0001" >"$work/api-keys"
cp -r "$keys" "$work/keys"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port) admin_port=$(free_port)
"$cloud" --listen "127.0.0.1:$port" --db "$work/cloud.db" --tls-cert "$cert" --tls-key "$key" --keys "$work/keys" \
  --api-keys "$work/api-keys" --admin-listen "127.0.0.1:$admin_port" 2>"$work/cloud.log" &
pid=$!
url="https://127.0.0.1:$port" admin="http://127.0.0.1:$admin_port"
for _ in $(seq 100); do curl -sf --cacert "$cert" -o /dev/null "$url/healthz" && break; sleep 0.1; done
result() { curl -s --cacert "$cert" -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $1" "$url/livingdetection/result?recID=x"; }
status() { curl -s --cacert "$cert" -o /dev/null -w '%{http_code}' "$@"; }

[ "$(status "$url/healthz")" = 200 ] || fail "healthz is not open"
for path in readyz metrics; do
  [ "$(status "$url/$path")" = 401 ] || fail "/$path answers without a key on the service port"
  [ "$(status -H "Authorization: Bearer not-a-host-server-key" "$url/$path")" = 401 ] || fail "/$path takes any key"
done
[ "$(curl -s --cacert "$cert" -H "Authorization: Bearer first-host-server-key-0001" "$url/readyz")" = '{"status":"ready"}' ] ||
  fail "not ready for a host server's key"
[ "$(curl -s "$admin/readyz")" = '{"status":"ready"}' ] || fail "not ready on the admin listener"
[ "$(curl -s "$admin/healthz")" = '{"status":"ok"}' ] || fail "no health on the admin listener"
[ "$(status "$admin/livingdetection/result?recID=x")" = 404 ] || fail "the admin listener serves more than operations"
curl -s "$admin/metrics" | grep -q '^kyld_cloud_requests_total{endpoint="readyz",status="200"} 1$' ||
  fail "metrics do not count the readiness request"
grep -q "serving /healthz, /readyz and /metrics on http://127.0.0.1:$admin_port" "$work/cloud.log" ||
  fail "the log does not name the admin listener"
ok "healthz for anyone; readyz and metrics for a host server's key, or on the admin listener"

python3 - "$work/cloud.log" <<'PY' || fail "log lines are not JSON objects with time, level and msg"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
assert lines and all(set(l) == {"time", "level", "msg"} for l in lines)
assert any(l["level"] == "warning" and "DEVELOPMENT KEYS" in l["msg"] for l in lines)
PY
ok "JSON log lines, development keys warned about"

# Sends SIGHUP and waits for one more log line that says `$1`.
reload() {
  local before
  before=$(grep -c "$1" "$work/cloud.log" || true)
  kill -HUP "$pid"
  for _ in $(seq 50); do [ "$(grep -c "$1" "$work/cloud.log")" -gt "$before" ] && return; sleep 0.1; done
  fail "no '$1' in the log after SIGHUP"
}
[ "$(result first-host-server-key-0001)" = 404 ] || fail "the first key is refused"
echo "second-host-server-key-0002" >"$work/api-keys"
reload "reloaded"
[ "$(result second-host-server-key-0002)" = 404 ] || fail "the reloaded key is refused"
[ "$(result first-host-server-key-0001)" = 401 ] || fail "the replaced key still reads verdicts"
echo "third-host-server-key-00003" >"$work/api-keys"
mv "$work/keys/root_test.pem" "$work/root_test.pem"
reload "reload refused"
[ "$(result second-host-server-key-0002)" = 404 ] || fail "a missing protocol key let the API keys change"
mv "$work/root_test.pem" "$work/keys/root_test.pem"
reload "reloaded"
[ "$(result third-host-server-key-00003)" = 404 ] || fail "the protocol keys back in place did not reload"
ok "SIGHUP reloads certificate, protocol keys and API keys together; a missing protocol key changes nothing"

# A key file that cannot be read may have been edited to revoke a key: the old keys are not kept.
echo "short" >"$work/api-keys"
reload "reload refused"
body=$(curl -s --cacert "$cert" -H "Authorization: Bearer third-host-server-key-00003" -w ' %{http_code}' \
  "$url/livingdetection/result?recID=x")
[ "$body" = '{"code":"1012","msg":"result service unavailable: API keys could not be loaded"} 503' ] ||
  fail "a bad key file left the result endpoint answering: $body"
[ "$(curl -s -w ' %{http_code}' "$admin/readyz")" = \
  '{"status":"result service unavailable: API keys could not be loaded"} 503' ] || fail "ready without API keys"
curl -s "$admin/metrics" | grep -q '^kyld_cloud_result_service_available 0$' || fail "metrics do not show it"
grep -q '"level":"error","msg":"reload refused, and the result endpoint answers 503' "$work/cloud.log" ||
  fail "the log does not say the result endpoint is disabled"
echo "fourth-host-server-key-0004" >"$work/api-keys"
reload "reloaded"
[ "$(result fourth-host-server-key-0004)" = 404 ] || fail "a good key file did not restore the result endpoint"
[ "$(result third-host-server-key-00003)" = 401 ] || fail "the key before the bad file came back"
[ "$(curl -s "$admin/readyz")" = '{"status":"ready"}' ] || fail "not ready after a good reload"
curl -s "$admin/metrics" | grep -q '^kyld_cloud_result_service_available 1$' || fail "metrics do not show it back"
ok "a bad API key file disables the result endpoint (503 \"1012\", not ready) until a good reload"

if "$cloud" --listen "127.0.0.1:$port" --db "$work/other.db" --tls-cert "$cert" --tls-key "$key" --keys "$keys" \
  2>"$work/twin.log"; then
  fail "a second server started on a port in use"
fi
grep -q "cannot listen" "$work/twin.log" || fail "the second server does not say why it stopped"
ok "a second server on the same port is refused"

# The public development keys serve this machine only: behind a proxy, clients come from anywhere.
status=0
"$cloud" --plain-http --listen "127.0.0.1:$(free_port)" --trusted-proxies 127.0.0.1 --db "$work/other.db" \
  --keys "$keys" 2>"$work/refused.log" || status=$?
[ "$status" = 2 ] || fail "the development keys behind a proxy ended with status $status"
grep -q '^kyld-cloud: refusing to serve the public development keys (keys/dev) beyond this machine' "$work/refused.log" ||
  fail "the refusal does not say why: $(cat "$work/refused.log")"
ok "the development keys are refused beyond this machine (status 2)"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "SIGTERM ended the server with status $status"
ok "SIGTERM stops the server"
echo "$passed passed, 0 failed"
