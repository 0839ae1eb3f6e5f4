# The entry points. Each first installs what is missing (tools/bootstrap.sh, apt only).
#   make          build build/uninst.exe and build/uninst-plan.exe
#   make test     build everything and run every test under the test run's own Wine
#   make fuzz     run the install-log fuzzer for FUZZ_SECONDS (default 600)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all build test fuzz fuzz-build bootstrap clean

all: build

bootstrap:
	@tools/bootstrap.sh

build: bootstrap
	@[ -f build/CMakeCache.txt ] || cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

fuzz-build: bootstrap
	@[ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# A Wine left over from an interrupted run is removed first; the run makes its own.
test: build fuzz-build
	@tests/wine-env.sh stop build/wine
	ctest --preset windows -j $(JOBS)

fuzz: fuzz-build
	tests/fuzz/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

clean:
	@tests/wine-env.sh stop build/wine
	rm -rf build
