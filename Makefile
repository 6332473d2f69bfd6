# Thin front end over CMake + Ninja. `make demo` and `make test` are the two a newcomer needs.
# JOBS: how many run at once, default the number of processors: ctest's tests (make test and the
# targets built on it), the binaries of make test-whole, the builds of make lock-check. The
# compiles themselves are Ninja's, at its own default. `make test JOBS=4` on a shared machine.
BUILD       ?= build
BUILD_TYPE  ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS        ?= $(shell nproc)

PREFIX      ?= /usr/local

.PHONY: all deps configure configure-demo install deb test-deb test-demo-root test test-kernel test-whole test-m32 test-asan test-tsan thread-safety lock-check layer-check fuzz demo demo-snap bench sound-soak clean

all: configure
	cmake --build $(BUILD)

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

deps:
	scripts/deps.sh

# Programs in $(PREFIX)/bin, fmremote's services in $(PREFIX)/libexec/fmremote, plug-ins in
# $(PREFIX)/lib/vidora, manual pages in $(PREFIX)/share/man/man1, the systemd user unit of
# fmremote lirc where systemd looks for that prefix (lib/systemd/user under /usr and /usr/local,
# share/systemd/user elsewhere, as under ~/.local), the session bus's service file of fmremote
# mpris in share/dbus-1/services; DESTDIR, when given, is put before all of them. The programs
# and plug-ins are stripped of their symbols and debugging sections; STRIP=0 keeps them.
STRIP       ?= 1
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"$(if $(filter 0,$(STRIP)),, --strip)

test: deps all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The host, fmbridge and fmremote against the kernel's own drivers (a V4L2 radio, a bit-banged
# I2C bus, an SMBus-only adapter) in a small QEMU guest; the kernel and its root image are
# cached in $(BUILD)/kernel-guest.
test-kernel: deps all
	scripts/test_kernel.sh $(BUILD)

# Every test binary run whole (all its tests in one process) and twice over, as CTest never does:
# a fixture that leaves something behind for the next test fails here. A short soak.
WHOLE_SOAK_SECONDS ?= 20
test-whole: deps all
	WHOLE_SOAK_SECONDS=$(WHOLE_SOAK_SECONDS) scripts/run_whole.sh $(BUILD) $(JOBS)

# The 32-bit x86 build the contract was written for (its service table is 28 bytes there), in
# build-m32 (cmake/m32.cmake): the modules, the host, fmremote and every suite that starts no X
# server or session bus (SERVER_TESTS=OFF), run as `make test` runs them. Its i386 packages
# (scripts/packages-m32.txt) are installed here, when missing, and never by `make test`.
M32_SOAK_SECONDS ?= 30
test-m32: deps
	scripts/deps.sh scripts/packages-m32.txt
	VIDORA_SOAK_SECONDS=$(M32_SOAK_SECONDS) \
	  $(MAKE) test BUILD=build-m32 \
	  CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/m32.cmake -DSERVER_TESTS=OFF"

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
# (what each mutex guards is marked with GUARDED_BY and friends, base/mutex.h). Build
# only: the analysis has nothing to run.
thread-safety: deps
	CC=clang CXX=clang++ cmake -S . -B build-tsa -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTHREAD_SAFETY=ON $(CMAKE_FLAGS)
	cmake --build build-tsa

# The analysis misses no lock: each production lock taken away in turn, in a copy of the sources,
# must fail the thread-safety build (scripts/lock_check.sh; the affected files only, reusing
# build-tsa, in parallel).
lock-check: thread-safety
	scripts/lock_check.sh build-tsa $(JOBS)

# The layers as the build enforces them, read from the targets themselves (the compile database
# and each target's public include directories): no part sees a part beside or above it, or
# another part's insides, and no source reaches a header outside its include directories
# (scripts/layer_check.py).
layer-check: configure
	scripts/layer_check.py $(BUILD) $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS on its seed corpus. The script ends a
# target run that overstays; past FUZZ_TIMEOUT seconds the whole run is ended too (SIGTERM, then
# SIGKILL 30 s later), as hung.
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= $(shell echo $$(( $(FUZZ_SECONDS) * 10 + 900 )))
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz --target fuzz_targets
	timeout -k 30 $(FUZZ_TIMEOUT) scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The link's soak, SOAK_SECONDS per run (two runs side by side), and a table of its figures.
SOAK_SECONDS ?= 1800
soak: deps all
	scripts/soak.sh $(BUILD) $(SOAK_SECONDS)

# The sound loop for SOUND_SOAK_SECONDS on snd-aloop in the kernel guest, beside alsaloop: its
# delay sampled every SOUND_SOAK_EVERY seconds (30), a table of what it came to.
SOUND_SOAK_SECONDS ?= 3600
sound-soak: deps all
	scripts/sound_soak.sh $(BUILD) $(SOUND_SOAK_SECONDS)

# vidora-host with both modules under valgrind through a scripted session; ended as hung past
# MEMCHECK_TIMEOUT seconds (each of its own waits has a deadline well within it).
MEMCHECK_TIMEOUT ?= 900
memcheck: deps all
	timeout -k 30 $(MEMCHECK_TIMEOUT) scripts/memcheck.sh $(BUILD)

# The demo installs only the packages its build needs (scripts/packages-demo.txt) and builds only
# the programs it runs; make test brings the rest.
DEMO_TARGETS := vidora-host fmbridge fmremote
demo: configure-demo
	cmake --build $(BUILD) --target $(DEMO_TARGETS)
	scripts/demo.sh $(BUILD)

configure-demo:
	scripts/deps.sh scripts/packages-demo.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

# A Debian package of what make install lays out, under /usr, in $(BUILD)/deb/, from the build's
# own binaries (CPack's DEB generator: cmake/Package.cmake), its dependencies found from them
# (dpkg-shlibdeps), checked by lintian. make test-deb installs it with apt-get into a minimal
# Debian of its own (mmdebstrap, cached in $(BUILD)/deb-root), runs it there, and purges it.
deb: deps all
	scripts/deps.sh scripts/packages-deb.txt
	rm -f $(BUILD)/deb/*.deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/deb/vidora-plugins_*.deb

test-deb: deb
	scripts/test_deb.sh $(BUILD)

# make demo in a minimal Debian of its own (the same cached root) from a copy of the sources,
# with only make installed by hand: the demo's package list is enough, and it builds only the
# demo's programs. Needs root, as test-deb does.
test-demo-root:
	scripts/deps.sh scripts/packages-deb.txt
	scripts/test_demo_root.sh $(BUILD)

# snapview in the host's TV window under a private X server; saves $(BUILD)/snapview.png.
demo-snap: deps all
	scripts/snapdemo.sh $(BUILD)

bench: deps all
	scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-m32 build-asan build-tsan build-tsa build-fuzz build-notest
