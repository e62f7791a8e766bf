# Quick start: `make run` and `make test` on a fresh Debian 12 machine, as root.
BUILD ?= build
PORT ?= 1337
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Lets ccache share objects between checkouts in different folders (CI clones elsewhere).
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps configure build test run bench clean

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

run: build
	@if [ ! -x $(BUILD)/src/bin/qvremoted/qvremoted ]; then \
	  echo "qvremoted does not exist yet: the daemon frame is not built" >&2; exit 1; fi
	@mkdir -p $(BUILD)/run-data
	VELMORA_DATA_ROOT=$(CURDIR)/$(BUILD)/run-data \
	  $(BUILD)/src/bin/qvremoted/qvremoted -f -d $(CURDIR)/$(BUILD)/run-data -p $(PORT)

bench: build
	@for b in $$(find $(BUILD)/bench -type f -executable -name '*_bench' | sort); do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
