#!/usr/bin/env bash
# Builds the Debian packages (CPack, prefix /usr) in build-deb/, checks each with lintian and,
# with --chroot, installs them with apt on a clean Debian 12 made by debootstrap, where the tools
# must start and a core-only program must build against the -dev package and run.
#   scripts/package.sh [--chroot]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-deb
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends lintian dpkg-dev debootstrap >/dev/null

cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DKYLD_BUILD_TESTS=OFF \
  -DKYLD_DEBIAN_PACKAGING=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
echo "packages:"
for deb in "${debs[@]}"; do echo "  $(basename "$deb")  $(stat -c %s "$deb") bytes"; done

# lintian: no errors allowed (warnings and notes are listed).
status=0
for deb in "${debs[@]}"; do
  report=$(lintian --no-tag-display-limit "$deb" || true)
  [ -n "$report" ] && echo "$report"
  if grep -q '^E:' <<<"$report"; then status=1; fi
done
[ "$status" -eq 0 ] && echo "lintian: no errors"
[ "${1:-}" = "--chroot" ] || exit "$status"

# apt on a clean Debian 12.
root=$(mktemp -d /var/tmp/kyld-chroot.XXXXXX)
trap 'umount "$root/proc" 2>/dev/null || true; rm -rf "$root"' EXIT
debootstrap --variant=minbase bookworm "$root" >/dev/null
mount -t proc proc "$root/proc"
cp /etc/apt/sources.list "$root/etc/apt/sources.list" 2>/dev/null || true
cp -r /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/" 2>/dev/null || true
mkdir -p "$root/debs" && cp "${debs[@]}" "$root/debs/"
cp examples/core-host/main.cpp "$root/debs/core-host.cpp"
chroot "$root" sh -ec '
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends /debs/*.deb g++ pkg-config >/dev/null
  kyld --version && kyld-model --version && kyld-cloud --version
  g++ -std=c++20 -o /tmp/core-host /debs/core-host.cpp $(pkg-config --cflags --libs kylivingdetection-core)
  /tmp/core-host 26 | head -n 1
  test -f /usr/share/kylivingdetection/KyLivingIcon.bundle/people.png'
echo "installed with apt on a clean Debian 12: tools start, a core-only program builds and runs"
exit "$status"
