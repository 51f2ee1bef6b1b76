# The two commands a newcomer needs:
#   make run    builds the controller, the world and the launcher only, quietly, and drives the
#               robot around the default world: make run WORLD=worlds/figure_eight.yaml SEED=3
#               DURATION=30 (ROBOT_WORLD=... works too; ARGS="..." passes more linesim options)
#   make test   builds everything and runs the whole test suite
#   make install PREFIX=DIR   builds what an install holds (linesim, line_follower, the world
#               library, the Python module) and installs it into DIR (default: $HOME/linesim)
# Further: make deps, make build, make asan (the suite under ASan + UBSan), make bench,
# make time-run (wall time of whole runs), make fuzz (each libFuzzer target for about 50 s),
# make format, make clean.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test run run-build install asan bench time-run fuzz format format-check clean

PREFIX ?= $(HOME)/linesim

# make run's settings, handed to linesim run.
WORLD ?=
SEED ?=
DURATION ?=
ARGS ?=

all: build

deps:
	@scripts/install-deps.sh

build/CMakeCache.txt: | deps
	cmake --preset release

build: deps build/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

test: build
	ctest --preset release -j $(JOBS)

# Only what a run needs, one line per stage; the tools' own output goes to build/*.log and is
# shown only when a stage fails.
run-build: deps
	@mkdir -p build
	@if [ ! -f build/CMakeCache.txt ]; then \
	  echo "configure: build/ (release)"; \
	  cmake --preset release > build/configure.log 2>&1 || { cat build/configure.log; exit 1; }; \
	fi
	@echo "build: line_follower, linesim"
	@cmake --build --preset release --target line_follower linesim -j $(JOBS) > build/run-build.log 2>&1 \
	  || { grep -v '^\[' build/run-build.log; exit 1; }

run: run-build
	@build/linesim run $(WORLD) $(if $(SEED),--seed $(SEED)) $(if $(DURATION),--duration $(DURATION)) $(ARGS)

install: deps
	@mkdir -p build
	@if [ ! -f build/CMakeCache.txt ]; then cmake --preset release > build/configure.log 2>&1 || { cat build/configure.log; exit 1; }; fi
	cmake --build --preset release --target linesim line_follower linesim_world linesim_python -j $(JOBS)
	cmake --install build --prefix "$(PREFIX)"

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build
	@scripts/bench.sh

time-run: build
	@scripts/time_run.sh

fuzz: deps
	@JOBS=$(JOBS) scripts/fuzz.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')

format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')

clean:
	rm -rf build
