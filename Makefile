# The entry points. Each first installs what is missing (tools/bootstrap.sh, apt only).
#   make          build build/uninst.exe, the Windows tools and the native tools (build/native)
#   make test     build everything and run every test under the test run's own Wine
#   make demo     uninstall a sample product in a demo Wine, as a user would
#   make fuzz     run the install-log fuzzer for FUZZ_SECONDS (default 600)
#   make bench    time the uninstaller against two baselines and NSIS's uninstaller (README)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all build test demo fuzz fuzz-build bench bootstrap clean

all: build

bootstrap:
	@tools/bootstrap.sh

build: bootstrap
	@[ -f build/CMakeCache.txt ] || cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	@[ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

fuzz-build: bootstrap
	@[ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# A Wine left over from an interrupted run is removed first; the run makes its own.
test: build fuzz-build
	@tests/wine-env.sh stop build/wine
	ctest --preset windows -j $(JOBS)

demo: build
	tools/demo/demo.sh

fuzz: fuzz-build
	tests/fuzz/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

# BENCH_RUNS and BENCH_SIZES shorten it; it makes and removes its own Wine (build/bench/wine).
bench: build
	python3 bench/bench.py --build-dir build

clean:
	@tests/wine-env.sh stop build/wine
	@tests/wine-env.sh stop build/demo/wine
	@tests/wine-env.sh stop build/bench/wine
	@tests/wine-env.sh stop build/bench/calls-wine
	rm -rf build
