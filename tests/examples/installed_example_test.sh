#!/usr/bin/env bash
# Installs the project into a temporary prefix, builds examples/pd_wall_stop from its own folder
# against the installed package (CMake), and again with pkg-config and the C compiler alone,
# then runs each build with the installed linesim in the example's world: the run must succeed,
# the controller must have stopped before the wall, and summary.json must be there.
#   installed_example_test.sh <build dir> <source dir> <C compiler> [C flags for sanitizer builds]
set -euo pipefail
build=$1 src=$2 cc=$3 cflags=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
for f in bin/linesim bin/line_follower include/robot_api/robot_api.h lib/liblinesim_world.a \
         lib/cmake/LineSim/LineSimConfig.cmake lib/pkgconfig/linesim.pc \
         share/linesim/worlds/default.yaml; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# A copy outside the project tree: the example must build knowing only the prefix.
cp -r "$src/examples/pd_wall_stop" "$tmp/example"
cmake -S "$tmp/example" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
      > "$tmp/configure.log" || { cat "$tmp/configure.log"; exit 1; }
cmake --build "$tmp/cmake-build" > "$tmp/build.log" || { cat "$tmp/build.log"; exit 1; }

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$tmp/pd_wall_stop_pc" "$tmp/example/pd_wall_stop.c" \
      $(pkg-config --cflags --libs linesim)

for controller in "$tmp/cmake-build/pd_wall_stop" "$tmp/pd_wall_stop_pc"; do
  out=$tmp/run-$(basename "$controller")
  "$prefix/bin/linesim" run --quiet "$tmp/example/wall_ahead.yaml" --controller "$controller" \
      --out "$out" || { echo "linesim run failed for $controller"; cat "$out/summary.txt"; exit 1; }
  grep -q "wall .* mm ahead, stopping" "$out/console.txt" || { echo "no stop in $out/console.txt"; tail "$out/console.txt"; exit 1; }
  grep -q "^stopped before the wall$" "$out/console.txt" || { echo "did not end stopped"; exit 1; }
  grep -q '"end_reason": "duration"' "$out/summary.json" || { echo "no summary.json"; exit 1; }
done
# Both builds are the same program: the same world gives the same console lines.
cmp "$tmp/run-pd_wall_stop/console.txt" "$tmp/run-pd_wall_stop_pc/console.txt"
echo "installed example: built with CMake and with pkg-config, both stopped before the wall"
