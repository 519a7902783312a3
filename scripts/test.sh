#!/usr/bin/env bash
# Builds everything and runs every test: the web UI's build and tests on Debian 12's own Node.js,
# the release package (which the suite's packaging test checks), the whole suite on a normal
# build, a short run of each fuzz target, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
bash scripts/check-debian-node.sh build/debian-node
bash scripts/package.sh

# The service's host is kvq.test and the connection check's second address is on check.kvq.test,
# which the tests' own network namespace resolves to loopback, where HTTPS stand-ins serve them;
# the program lets WebDriver drive it for the end-to-end tests, and starts the system-wide mode's
# helper from the build folder (the tests' own polkit action names it there).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVQ_TESTS=ON \
  -DKVQ_SERVICE_HOST=kvq.test -DKVQ_TUNNEL_CHECK_ADDRESS=https://check.kvq.test/generate_204 \
  -DKVQ_WEBDRIVER=ON -DKVQ_NETGUARD_PATH="$PWD/build/bin/kvq-netguard"
cmake --build build -j "$jobs"
bash scripts/in-test-network.sh ctest --test-dir build --output-on-failure -j "$jobs"

bash scripts/fuzz-smoke.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVQ_TESTS=ON -DKVQ_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target unit_tests system_wide_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit
