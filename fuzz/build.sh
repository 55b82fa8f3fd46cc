#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer into fuzz-build/fuzz/.
# Usage: fuzz/build.sh, then for example
#   fuzz-build/fuzz/settings_fuzz fuzz/settings/corpus -max_total_time=600
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
need=()
for p in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
CC=clang-16 CXX=clang++-16 cmake -S . -B fuzz-build -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBRACKWYN_FUZZ=ON -DBRACKWYN_TESTS=OFF -DBRACKWYN_BENCH=OFF -DBRACKWYN_DIRS=
cmake --build fuzz-build -j "$(nproc)"
