#!/usr/bin/env bash
# Builds the Debian package people install: a Release build in build-package/ with the service's
# real addresses, no test hooks, and Debian's hardening flags (fortify, stack protector, relro
# with bind-now, PIE) from dpkg-buildflags. Leaves build-package/package/kvq-vpn_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build-package
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# CMake does not read CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVQ_TESTS=OFF -DKVQ_WEBDRIVER=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/package"
cpack -G DEB -B "$build/package" --config "$build/CPackConfig.cmake"
rm -rf "$build/package/_CPack_Packages"
ls "$build"/package/*.deb
