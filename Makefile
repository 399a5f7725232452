# The build and the tests, wrapped around CMake. Every target first makes sure the Debian
# packages it needs are there (scripts/setup.sh).
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_FUZZ  ?= build-fuzz
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 20
PREFIX      ?= /usr/local
CMAKE_FLAGS ?=
BUILD_DEB   ?= build-deb

# Every run of the tests has an identity, in the environment of all they start and in the names
# of what they make, so that the end of `make test` can find what a run left behind. Made once
# (:=) and exported, so that every recipe and sub-make of the run has the same.
ifndef QV_E2E_RUN
QV_E2E_RUN := r$(shell date +%H%M%S)$(shell od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
endif
export QV_E2E_RUN

.PHONY: all setup build run test test-plain test-asan fuzz fuzz-long test-deb deb bench install clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorvel $(ARGS)

# The tests, then the check that they left no process and no file behind (scripts/leftovers.py),
# which runs and can fail the target also when a test failed.
test: setup
	@status=0; $(MAKE) --no-print-directory test-plain test-asan fuzz test-deb || status=$$?; \
	  python3 scripts/leftovers.py "$(QV_E2E_RUN)" || status=1; exit $$status

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DQUORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# Each fuzz target runs for FUZZ_SECONDS from its seed corpus (fuzz/corpus/<name>, if any).
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DQUORVEL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	bash scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Exploration rather than a test: every target for FUZZ_LONG_SECONDS with no cap on its inputs
# (make test's fixed runs of the output fuzzer, 1500, find little that its seeds do not show).
FUZZ_LONG_SECONDS ?= 600
fuzz-long: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DQUORVEL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	FUZZ_RUNS=-1 bash scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_LONG_SECONDS)

# The Debian package, built from a copy of the tree in $(BUILD_DEB)/ so that what
# dpkg-buildpackage leaves in the tree and beside it stays in there; the .deb lands in
# $(BUILD_DEB)/. DEB_BUILD_OPTIONS=nocheck skips the unit tests the package build runs.
DEB_VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version)
DEB_ARCH    = $(shell dpkg-architecture -qDEB_HOST_ARCH)
DEB_FILE    = $(BUILD_DEB)/quorvel_$(DEB_VERSION)_$(DEB_ARCH).deb

deb: setup
	rm -rf $(BUILD_DEB)
	mkdir -p $(BUILD_DEB)/quorvel-$(DEB_VERSION)
	tar -c --exclude-vcs --anchored --exclude='./build*' . | tar -x -C $(BUILD_DEB)/quorvel-$(DEB_VERSION)
	cd $(BUILD_DEB)/quorvel-$(DEB_VERSION) && MAKEFLAGS= MAKELEVEL= DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -us -uc -b -J$(JOBS)
	@echo "built $(DEB_FILE)"

# The package without its unit tests (test-plain ran them), lintian's word on it, and the
# installed program: on the PATH, its help from any directory, its man page.
test-deb: setup
	DEB_BUILD_OPTIONS=nocheck $(MAKE) deb
	lintian --fail-on error,warning $(BUILD_DEB)/quorvel_$(DEB_VERSION)_$(DEB_ARCH).changes
	python3 tests/e2e/installed_package.py $(DEB_FILE)

bench: build
	bash scripts/bench.sh $(BUILD)

# The program looks for its help files under the prefix it was built for, so installing
# builds for that prefix first.
install: setup $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_DEB)
