#!/usr/bin/env bash
# The installed library as an integrator meets it: `cmake --install` into a temporary prefix,
# the exported names of the shared libraries, every public header compiled on its own, the
# examples built against the prefix with find_package and with pkg-config, the core-only host
# run (and the libraries it loads counted), and the headless host passing a whole session, its
# video included, against the installed kyld-cloud on loopback.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
cloud_pid=""
cleanup() {
  if [ -n "$cloud_pid" ]; then kill "$cloud_pid" 2>/dev/null || true; wait "$cloud_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libkylivingdetection-core.so' | head -n 1)")
[ -d "$libdir" ] || fail "no libkylivingdetection-core.so under $prefix"
echo "installed into $prefix (libraries in ${libdir#$prefix/})"

# Only the public API leaves the shared libraries: every exported name begins with Ky or ky.
for lib in "$libdir"/libkylivingdetection*.so; do
  soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
  [[ $soname == *.so.2 ]] || fail "$lib has SONAME '$soname'"
  others=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | c++filt |
    grep -v -E '^((typeinfo|typeinfo name|vtable) for )?(Ky|ky)' || true)
  [ -z "$others" ] || fail "$(basename "$lib") exports internal names:"$'\n'"$(echo "$others" | head -n 20)"
  echo "$(basename "$lib"): SONAME $soname, $(nm -D --defined-only "$lib" | grep -c ' T ') exported functions"
done
[ -f "$prefix/share/kylivingdetection/KyLivingIcon.bundle/living_icon_exit.png" ] || fail "icon bundle not installed"
for tool in kyld kyld-model kyld-cloud; do [ -x "$prefix/bin/$tool" ] || fail "$tool not installed"; done
"$prefix/bin/kyld" --version >/dev/null || fail "the installed kyld does not start"

# Each public header compiles on its own.
for header in "$prefix"/include/kylivingdetection/*.h; do
  echo "#include <kylivingdetection/$(basename "$header")>" |
    g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "$(basename "$header") does not compile on its own"
done

# A core-only host (its flags from kylivingdetection-core.pc) compiles against the core's API and
# nothing else: the session's headers and entry points are refused when it compiles.
core_flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags kylivingdetection-core)
core_only() { g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only $core_flags -x c++ - 2>/dev/null; }
echo '#include <kylivingdetection/KyLivingDetectionCore.h>' | core_only || fail "the core umbrella header does not compile core-only"
for header in KyLivingDetection.h KyLivingDetectionSubject.h KyFrameSource.h KyHostScreen.h KyLivingCapture.h \
    KyLivingSession.h KyLivingUIThread.h KyDetectionScreenPreview.h KyVirtualSubject.h; do
  if echo "#include <kylivingdetection/$header>" | core_only; then fail "a core-only host can include $header"; fi
done
printf '%s\n' '#include <kylivingdetection/KyLivingDetectionManager.h>' \
  'void f() { KyLivingDetectionManager::startDetect2("", nullptr, nullptr, 1); }' | core_only &&
  fail "a core-only host can call startDetect2"
echo "core-only host: session headers and entry points refused at compile time"

# The examples, with find_package and with pkg-config.
cmake -S "$source_dir/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/examples" -j "$(nproc)" >/dev/null
cmake -S "$source_dir/examples/core-host" -B "$work/core-host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/core-host" >/dev/null
mkdir -p "$work/pc" && cp "$source_dir/examples/core-host/"{main.cpp,Makefile} "$work/pc/"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work/pc" >/dev/null
echo "examples built: desktop-host, headless-host, core-host (CMake), core-host (pkg-config)"

# The core-only host: an initialisation message, without screens, camera or video libraries.
for host in "$work/core-host/core-host" "$work/pc/core-host"; do
  "$host" 26 | grep -q '^@IOS,2,8,0,' || fail "$host printed no initialisation message"
  loaded=$(ldd "$host")
  if grep -q -E 'libSDL2|libavcodec|libcairo|libpango' <<<"$loaded"; then fail "$host loads session libraries"; fi
done
stripped=$work/core-host.stripped
strip -o "$stripped" "$libdir/libkylivingdetection-core.so"
echo "core-host: $(ldd "$work/core-host/core-host" | wc -l) shared libraries loaded," \
  "binary $(stat -c %s "$work/core-host/core-host") bytes, core library $(stat -c %s "$stripped") bytes stripped"

# The Node.js package: packed, installed into an empty project (its native part built there
# against the prefix), loaded with require, answering verifyInit; no test hooks in it.
(cd "$source_dir/hostbridge" && npm pack --silent --pack-destination "$work" >/dev/null)
mkdir -p "$work/node-host"
(cd "$work/node-host" && npm init -y >/dev/null &&
  CMAKE_PREFIX_PATH="$prefix" npm install "$work/kylivingdetection-1.8.1.tgz" --prefer-offline --no-audit --no-fund \
    >"$work/npm-install.log" 2>&1) || fail "npm install of the tarball failed:"$'\n'"$(tail -n 30 "$work/npm-install.log")"
(cd "$work/node-host" && node -e "
  const ld = require('kylivingdetection');
  const answer = ld.verifyInit({ livingType: 26 });
  if (answer.code !== 'KLD_SUCCESS' || !answer.data.startsWith('@IOS,2,8,0,')) throw new Error(JSON.stringify(answer));
  if ('_testing' in ld) throw new Error('the package exports its test hooks');
  for (const name of ['setCloudHost', 'setCloudCaFile', 'setCloudTimeoutMillis', 'setRecordVideo', 'setSource']) {
    if (typeof ld[name] !== 'function') throw new Error(name + ' is missing');
  }
  ld.promises.verifyInit({ livingType: 62 }).then((again) => { if (again.code !== 'KLD_SUCCESS') process.exit(1); });
" 2>/dev/null) || fail "the installed Node.js package does not answer verifyInit"
echo "Node.js package: installed from its tarball, verifyInit answered"

# The headless host passes a session against the installed cloud.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cert=$build/kyld-cloud-dev-tls/cert.pem
api_key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
(umask 077 && echo "$api_key" >"$work/api-keys")
"$prefix/bin/kyld-cloud" --listen "127.0.0.1:$port" --db "$work/cloud.db" --tls-cert "$cert" \
  --tls-key "$build/kyld-cloud-dev-tls/key.pem" --keys "$source_dir/keys/dev" --api-keys "$work/api-keys" \
  >"$work/cloud.log" 2>&1 &
cloud_pid=$!
for _ in $(seq 100); do
  curl -sf --cacert "$cert" -o /dev/null "https://127.0.0.1:$port/healthz" && break
  sleep 0.1
done
answer=$("$work/examples/headless-host" --cloud "https://127.0.0.1:$port" --ca-file "$cert" --api-key "$api_key" \
  --living-type 25) ||
  fail "headless-host did not pass: $answer"$'\n'"$(tail -n 20 "$work/cloud.log")"
grep -q '"verdict":"pass"' <<<"$answer" || fail "no pass verdict: $answer"
# The installed cloud requires the session video, and the example sends it: the pass is the video's.
grep -q '"msg":"video: session .*judged pass' "$work/cloud.log" || fail "the pass was not judged on the session video"
echo "headless-host: $answer"
