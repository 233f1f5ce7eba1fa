# Entry points; everything is set up on first use (see scripts/setup.sh).
BUILD      ?= build
ASAN_BUILD ?= build-asan
PY         := $(CURDIR)/.deps/py314/bin/python3.14
JOBS       ?= $(shell nproc)

.PHONY: all setup configure build check-layers test test-cpp test-python demo bench test-asan clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja: | setup
	@cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PY) >/dev/null

configure: $(BUILD)/build.ninja

build: setup configure
	@cmake --build $(BUILD) -- -j$(JOBS)

test-cpp: build
	@cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

test-python: build
	@scripts/py -m pytest tests/python

# Includes must point down the layer order of ARCHITECTURE.md; checked before anything builds.
check-layers:
	@bash scripts/check_layers.sh

# The layer check first, then C++ tests, Python tests last: the output ends with both summaries.
test: check-layers
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory test-cpp test-python

demo: build
	@scripts/py examples/quickstart.py

bench: build
	@bash bench/run.sh $(BUILD)

# C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (the module is left out: the
# interpreter is not built with the sanitizer runtime).
test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORPANE_SANITIZE=ON \
	  -DVORPANE_MODULE=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -- -j$(JOBS)
	@cd $(ASAN_BUILD) && ctest -j$(JOBS) --output-on-failure

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
