# Front door: `make test` and `make demo` do all the set-up on a fresh machine.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
BUILD ?= build
BUILD_SAN ?= build-sanitize
CMAKE_FLAGS ?=

.PHONY: all deps build test test-sanitize bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DREMOTEVIDEO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Decoder timings against libjpeg-turbo, with its SIMD code and without. Not part of `test`.
bench: build
	$(BUILD)/bin/decoder_bench
	JSIMD_FORCENONE=1 $(BUILD)/bin/decoder_bench

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
