# Quick start: `make run` and `make test` on a fresh Debian 12 machine, as root.
BUILD ?= build
PORT ?= 1337
# The BIND 9 configuration `make run` manages: Debian's, when this machine has it.
NAMED_CONF ?= $(wildcard /etc/bind/named.conf)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The sanitizer tree (gcc, AddressSanitizer and UndefinedBehaviorSanitizer) and the fuzz tree
# (clang with libFuzzer) are builds of their own beside the plain one.
ASAN_BUILD ?= build-asan
# The ThreadSanitizer tree (gcc) holds only the net, server and DNS daemon tests and what they run:
# a run by hand, too slow for CI.
TSAN_BUILD ?= build-tsan
TSAN_TARGETS ?= net_tests server_tests qvremoted_tests
FUZZ_BUILD ?= build-fuzz
FUZZ_CC ?= clang-16
FUZZ_CXX ?= clang++-16
# Seconds each fuzz target runs in `make fuzz`, and how many run at once.
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 6
# A sanitizer report stops the program: the test that met it fails.
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The daemons that the tests start inherit it: a race they meet ends them with the report.
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp
# Lets ccache share objects between checkouts in different folders (CI clones elsewhere).
export CCACHE_BASEDIR := $(CURDIR)
# Debug builds would otherwise hash the build folder too, and no other checkout ever hits.
export CCACHE_NOHASHDIR := 1
# The plain, sanitizer and fuzz trees together take more than ccache's default 5 GB, so that
# each would evict the others' objects.
export CCACHE_MAXSIZE ?= 20G

.PHONY: deps configure build test test-asan test-tsan fuzz-build fuzz run bench clean

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps
	@if [ ! -f $(ASAN_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(ASAN_BUILD) -G Ninja -DQV_ASAN=ON -DQV_BUILD_BENCH=OFF $(CMAKE_FLAGS); fi
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

# Only the tests of the executables built run; ctest names the others ..._NOT_BUILT. Two cannot
# hold under the sanitizer's runtime and are left out: a name lookup cancelled inside getaddrinfo
# leaves the interceptor's ignore open (the runtime ends the process), and resident memory that
# the shadow memory of every thread inflates.
TSAN_EXCLUDED := _NOT_BUILT|qvNameLookup.IsolatedResolverSuites|HostileInput.NeverEndingChunksBeforeLoginKeepTheDaemonsMemoryBounded
test-tsan: deps
	@if [ ! -f $(TSAN_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(TSAN_BUILD) -G Ninja -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF $(CMAKE_FLAGS); fi
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 -E '$(TSAN_EXCLUDED)' $(CTEST_FLAGS)

fuzz-build: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQV_FUZZ=ON $(CMAKE_FLAGS); fi
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

run: build
	@if [ ! -x $(BUILD)/src/bin/qvremoted/qvremoted ]; then \
	  echo "qvremoted does not exist yet: the daemon frame is not built" >&2; exit 1; fi
	@mkdir -p $(BUILD)/run-data
	@if [ -n "$(NAMED_CONF)" ]; then \
	  echo "qvremoted manages the BIND 9 of $(NAMED_CONF) (NAMED_CONF=<file> names another)"; \
	else \
	  echo "qvremoted manages no local BIND 9: no /etc/bind/named.conf here (NAMED_CONF=<file> names one)"; fi
	VELMORA_DATA_ROOT=$(CURDIR)/$(BUILD)/run-data \
	  $(BUILD)/src/bin/qvremoted/qvremoted -f -d $(CURDIR)/$(BUILD)/run-data -p $(PORT) \
	  $(if $(NAMED_CONF),-c $(NAMED_CONF))

bench: build
	@for b in $$(find $(BUILD)/bench -type f -executable -name '*_bench' | sort); do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
