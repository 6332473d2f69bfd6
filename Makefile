# Thin front end over CMake + Ninja. `make demo` and `make test` are the two a newcomer needs.
BUILD       ?= build
BUILD_TYPE  ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS        ?= $(shell nproc)

PREFIX      ?= /usr/local

.PHONY: all deps configure install test test-whole test-asan test-tsan thread-safety fuzz demo demo-snap bench clean

all: configure
	cmake --build $(BUILD)

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

deps:
	scripts/deps.sh

# Programs in $(PREFIX)/bin, plug-ins in $(PREFIX)/lib/vidora, manual pages in
# $(PREFIX)/share/man/man1; DESTDIR, when given, is put before all of them.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test: deps all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test binary run whole (all its tests in one process) and twice over, as CTest never does:
# a fixture that leaves something behind for the next test fails here. A short soak.
WHOLE_SOAK_SECONDS ?= 20
test-whole: deps all
	WHOLE_SOAK_SECONDS=$(WHOLE_SOAK_SECONDS) scripts/run_whole.sh $(BUILD) $(JOBS)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer,
# each in a build folder of its own.
# The soak runs its full two minutes in `make test`; under the sanitizers a shorter run suffices.
SANITIZER_SOAK_SECONDS ?= 30
test-asan: deps
	VIDORA_SOAK_SECONDS=$(SANITIZER_SOAK_SECONDS) \
	  $(MAKE) test BUILD=build-asan BUILD_TYPE=Debug CMAKE_FLAGS="$(CMAKE_FLAGS) -DSANITIZE=address"

test-tsan: deps
	VIDORA_SOAK_SECONDS=$(SANITIZER_SOAK_SECONDS) \
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" \
	  $(MAKE) test BUILD=build-tsan BUILD_TYPE=Debug CMAKE_FLAGS="$(CMAKE_FLAGS) -DSANITIZE=thread"

# The locking checked at compile time: the whole build under clang's thread-safety analysis
# (what each mutex guards is marked with GUARDED_BY and friends, platform/os2/mutex.h). Build
# only: the analysis has nothing to run.
thread-safety: deps
	CC=clang CXX=clang++ cmake -S . -B build-tsa -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTHREAD_SAFETY=ON $(CMAKE_FLAGS)
	cmake --build build-tsa

# libFuzzer targets (clang), each run for FUZZ_SECONDS on its seed corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz --target fuzz_targets
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The link's soak, SOAK_SECONDS per run (two runs side by side), and a table of its figures.
SOAK_SECONDS ?= 1800
soak: deps all
	scripts/soak.sh $(BUILD) $(SOAK_SECONDS)

# vidora-host with both modules under valgrind through a scripted session.
memcheck: deps all
	scripts/memcheck.sh $(BUILD)

demo: deps all
	scripts/demo.sh $(BUILD)

# snapview in the host's TV window under a private X server; saves $(BUILD)/snapview.png.
demo-snap: deps all
	scripts/snapdemo.sh $(BUILD)

bench: deps all
	scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-tsa build-fuzz
