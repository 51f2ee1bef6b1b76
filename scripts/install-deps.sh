#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the script check need.
# Only packages that are missing are installed; nothing is downloaded at build time.
set -euo pipefail

packages=(
  build-essential cmake clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libyaml-cpp-dev libpng-dev
  octave gnuplot-nox fonts-freefont-otf ghostscript
  # make fuzz: clang with libFuzzer's runtime
  clang libclang-rt-14-dev
  libcli11-dev pkgconf  # the linesim launcher's options; pkg-config for installed controllers
  libcpp-httplib-dev    # linesim studio's local HTTP server
  # The Python module (python/) and its NumPy examples (examples/).
  pybind11-dev python3-dev python3-numpy
  # sweeps: a single-node Slurm cluster for scripts/slurm-cluster.sh and its test
  slurmctld slurmd slurm-client munge
)
# The replay page's browser test: Debian's chromium driven by npm playwright-core (below);
# npm only where node came without it.
packages+=(chromium nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages of package.json, pinned by package-lock.json, into node_modules/ (the browser
# test's playwright-core; it never downloads a browser of its own).
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$top/package-lock.json" ] &&
   { [ ! -f "$top/node_modules/.package-lock.json" ] ||
     [ "$top/package-lock.json" -nt "$top/node_modules/.package-lock.json" ]; }; then
  echo "install-deps: npm ci" >&2
  (cd "$top" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
