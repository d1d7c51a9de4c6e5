# Front door: `make test` and `make demo` do all the set-up on a fresh machine.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
BUILD ?= build
BUILD_SAN ?= build-sanitize
BUILD_TSAN ?= build-tsan
BUILD_CLANG ?= build-clang
BUILD_FUZZ ?= build-fuzz
BUILD_FUZZ_COST ?= build-fuzz-cost
BUILD_WIN ?= build-windows
BUILD_ARM64 ?= build-arm64
BUILD_DIST ?= build-dist
CMAKE_FLAGS ?=

.PHONY: all deps build test test-stock-hosts test-sanitize test-tsan test-clang test-windows test-arm64 dist test-maven test-debian11 install fuzz fuzz-run fuzz-cost fuzz-cost-run demo bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every run also leaves ctest-results.xml (JUnit) in its build directory, the whole output
# of passing tests included, where GoogleTest gives the reason of a skip; .ci/run has
# scripts/check-skips read it.
CTEST_RESULTS = --output-junit ctest-results.xml --test-output-size-passed 1048576

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_RESULTS)

# The same tests again where localhost also means ::1, as on a stock Debian install (root).
test-stock-hosts: build
	scripts/test-stock-hosts $(BUILD) $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DREMOTEVIDEO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) $(CTEST_RESULTS)

# The tree built with clang, whose thread-safety analysis holds the library's code to its lock
# annotations (base/mutex.h) as errors, then the native tests of that build. The Java tests
# are the plain build's: the library's code is the same.
test-clang: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	cd $(BUILD_CLANG) && ctest --output-on-failure -j $(JOBS) $(CTEST_RESULTS) -E '^java\.'

# The simulated controller shown by the reference viewer: writes demo-screen.png and
# prints the frame rate. DEMO_SIZE=1024x768 for the smaller screen; DEMO_WINDOW=1 with a
# display opens the window instead of running headless.
DEMO_SIZE ?= 1920x1200
DEMO_SECONDS ?= 5
demo: build
	@if [ -n "$${DEMO_WINDOW:-}" ]; then scripts/install-deps window; fi
	scripts/demo $(BUILD) $(DEMO_SIZE) $(DEMO_SECONDS)

# The native tests under ThreadSanitizer, the multi-threaded stress tests among them. The
# JVM cannot load a library built with it, so the Java tests are left out.
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DREMOTEVIDEO_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	cd $(BUILD_TSAN) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) $(CTEST_RESULTS) -E '^java\.'

# The libFuzzer targets (clang, ASan and UBSan) and their seeds. `make fuzz-run` runs each
# for FUZZ_SECONDS on its corpus (build-fuzz/corpus/<target>, seeded from build-fuzz/seeds).
FUZZ_SECONDS ?= 45
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREMOTEVIDEO_FUZZ=ON -DREMOTEVIDEO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzzers

fuzz-run: fuzz
	scripts/fuzz-run $(BUILD_FUZZ) $(FUZZ_SECONDS)

# The codec and stream targets at the library's real sizes, where a frame that decodes for
# longer than the deadline (REMOTEVIDEO_FUZZ_DEADLINE_MS) is a finding, in build-fuzz-cost/.
# `make fuzz-cost-run` replays their past findings and runs each for FUZZ_SECONDS;
# FUZZ_SECONDS=0 only replays (.ci/run does).
fuzz-cost: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ_COST) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREMOTEVIDEO_FUZZ=ON -DREMOTEVIDEO_FUZZ_COST=ON -DREMOTEVIDEO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ_COST) -j $(JOBS) --target fuzzers

fuzz-cost-run: fuzz-cost
	scripts/fuzz-run $(BUILD_FUZZ_COST) $(FUZZ_SECONDS) codec_cost stream_cost

# Decoder timings against libjpeg-turbo, with its SIMD code and without, then the frame pump
# through a real JVM against decoding alone. Not part of `test`.
bench: build
	$(BUILD)/bin/decoder_bench
	JSIMD_FORCENONE=1 $(BUILD)/bin/decoder_bench
	$(BUILD)/bin/jvm-bench
	$(BUILD)/bin/link_bench

# The Windows library (remotevideo.dll) and its tests, cross-built with mingw-w64 and run
# under wine. Needs packages that `make test` does not: they are installed here.
WINDOWS_CONFIGURE = cmake -S . -B $(BUILD_WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
test-windows:
	@scripts/install-deps windows
	$(WINDOWS_CONFIGURE)
	cmake --build $(BUILD_WIN) -j $(JOBS)
	scripts/test-windows $(BUILD_WIN) $(JOBS)

# The library, the tools and the native tests cross-built for Linux on 64-bit ARM and run
# under user-mode emulation (qemu-aarch64-static). Needs packages that `make test` does
# not: they are installed here.
ARM64_CONFIGURE = cmake -S . -B $(BUILD_ARM64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
# The JVM tests run on Debian's arm64 Java runtime, unpacked into $(BUILD_ARM64)/jre.
test-arm64:
	@scripts/install-deps arm64
	$(ARM64_CONFIGURE) -DREMOTEVIDEO_TARGET_JAVA=$$(scripts/arm64-jre $(BUILD_ARM64)/jre)
	cmake --build $(BUILD_ARM64) -j $(JOBS)
	cd $(BUILD_ARM64) && ctest --output-on-failure -j $(JOBS) $(CTEST_RESULTS)

# One jar for Linux and Windows, $(BUILD)/dist/remotevideo.jar: the host classes, the reference
# viewer as its main class and the three libraries without their debug information, and the
# same jar as a Maven repository in $(BUILD)/dist/maven, with its sources, Javadoc and pom. The
# DLL comes from the cross build in $(BUILD_WIN), as for test-windows, without running its
# tests. The Linux libraries are built in $(BUILD_DIST) against Debian 11's C library (glibc
# 2.31, unpacked there by scripts/debian11-root) with the C++ runtime linked in, so that they
# load on older systems than this one (cmake/linux-dist.cmake). After test-arm64 the jar is
# also checked on the arm64 JVM under emulation.
DIST_CONFIGURE = cmake -S . -DCMAKE_TOOLCHAIN_FILE=cmake/linux-dist.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
dist: build
	@scripts/install-deps windows
	@scripts/install-deps arm64
	@scripts/install-deps debian11
	$(WINDOWS_CONFIGURE)
	cmake --build $(BUILD_WIN) -j $(JOBS) --target remotevideo
	x86_64-w64-mingw32-strip -o $(BUILD_WIN)/bin/remotevideo-dist.dll $(BUILD_WIN)/bin/remotevideo.dll
	scripts/debian11-root $(BUILD_DIST)/sysroot-amd64 amd64 sysroot
	scripts/debian11-root $(BUILD_DIST)/sysroot-arm64 arm64 sysroot
	$(DIST_CONFIGURE) -B $(BUILD_DIST)/linux-x86-64 -DREMOTEVIDEO_DIST_ARCH=x86_64 -DREMOTEVIDEO_DIST_SYSROOT=$(abspath $(BUILD_DIST))/sysroot-amd64
	cmake --build $(BUILD_DIST)/linux-x86-64 -j $(JOBS) --target remotevideo
	strip --strip-debug -o $(BUILD_DIST)/linux-x86-64/libremotevideo-dist.so $(BUILD_DIST)/linux-x86-64/lib/libremotevideo.so
	$(DIST_CONFIGURE) -B $(BUILD_DIST)/linux-aarch64 -DREMOTEVIDEO_DIST_ARCH=aarch64 -DREMOTEVIDEO_DIST_SYSROOT=$(abspath $(BUILD_DIST))/sysroot-arm64
	cmake --build $(BUILD_DIST)/linux-aarch64 -j $(JOBS) --target remotevideo
	aarch64-linux-gnu-strip --strip-debug -o $(BUILD_DIST)/linux-aarch64/libremotevideo-dist.so $(BUILD_DIST)/linux-aarch64/lib/libremotevideo.so
	cmake -S . -B $(BUILD) -DREMOTEVIDEO_WINDOWS_DLL=$(abspath $(BUILD_WIN))/bin/remotevideo-dist.dll \
	  -DREMOTEVIDEO_X86_64_LIBRARY=$(abspath $(BUILD_DIST))/linux-x86-64/libremotevideo-dist.so \
	  -DREMOTEVIDEO_AARCH64_LIBRARY=$(abspath $(BUILD_DIST))/linux-aarch64/libremotevideo-dist.so
	cmake --build $(BUILD) -j $(JOBS) --target dist_repository
	scripts/check-dist $(BUILD)/dist/remotevideo.jar $(wildcard $(BUILD_ARM64)/emulated/java)

# A Java developer's Maven project (java/consumer) built offline with Debian's Maven against the
# Maven repository of make dist; its test runs a session against the simulator.
test-maven: dist
	@scripts/install-deps maven
	scripts/test-maven-consumer $(BUILD)

# The dist jar on Debian 11 (glibc 2.31, OpenSSL 1.1) with only that system's Java runtime, in
# a root that debootstrap makes in $(BUILD_DIST)/debian11-jre: the viewer shows the simulator's
# frames and an enciphered pointer event goes out, and the aarch64 library loads with Debian 11's
# arm64 C library under qemu (scripts/test-debian11). Needs root.
test-debian11: dist
	scripts/test-debian11 $(BUILD) $(BUILD_DIST)/debian11-jre $(BUILD_DIST)/sysroot-arm64

# The library, the tools, the jars and the guides under PREFIX (cmake --install).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_CLANG) $(BUILD_WIN) $(BUILD_ARM64) $(BUILD_DIST) $(BUILD_FUZZ) $(BUILD_FUZZ_COST)
