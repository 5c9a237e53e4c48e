#!/usr/bin/env bash
# Builds the Debian package korvane_<version>_<arch>.deb with CPack, from a clean Release
# build in build-package/ (without the tests), and copies it to the top of the
# repository. Prints the package's path as its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# dpkg-dev: dpkg-shlibdeps, which CPack runs to find the package's dependencies, and
# dpkg-buildflags; file: CPack picks the binaries to examine with it.
"$root/scripts/install-deps.sh" dpkg-dev file

build="$root/build-package"
rm -rf "$build"
# Debian's build flags with every hardening feature, as a Debian build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)

debs=("$build"/korvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: expected one korvane_*.deb in $build" >&2; exit 1; }
rm -f "$root"/korvane_*.deb
cp "${debs[0]}" "$root/"
echo "$root/$(basename "${debs[0]}")"
