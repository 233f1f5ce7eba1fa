# Entry points; everything is set up on first use (see scripts/setup.sh).
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PY         := $(CURDIR)/.deps/py314/bin/python3.14
JOBS       ?= $(shell nproc)

.PHONY: all setup configure build module check-layers check-units test test-cpp test-python demo bench test-asan fuzz clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja: | setup
	@cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PY) >/dev/null

configure: $(BUILD)/build.ninja

build: setup configure
	@cmake --build $(BUILD) -- -j$(JOBS)

# Only the extension module and the libraries under it: what the demo needs, without the tests and
# benchmarks (most of a full build).
module: setup configure
	@cmake --build $(BUILD) --target vorpane -- -j$(JOBS)

test-cpp: build
	@cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

test-python: build
	@scripts/py -m pytest tests/python

# Includes must point down the layer order of ARCHITECTURE.md; checked before anything builds.
check-layers:
	@bash scripts/check_layers.sh

# Every source file compiled on its own, as test-asan and fuzz compile them (syntax only, in
# $(UNITS_BUILD)): the everyday build's batches hide a missing include or a helper borrowed from a
# neighbour. The fuzz harnesses are among them, with a fuzz build's flags, so one that no longer
# compiles against the library shows without a libFuzzer runtime. UNITS_PATHS limits it to files under those folders; with UNITS_BUDGET (seconds) no
# file starts after that, newest files going first (CI runs it so, see .ci/run).
UNITS_BUILD ?= build-units
UNITS_PATHS ?=
UNITS_BUDGET ?= 0
check-units: setup
	@$(PY) scripts/check_units.py --build $(UNITS_BUILD) --jobs $(JOBS) --budget $(UNITS_BUDGET) $(UNITS_PATHS)

# The layer check first, then C++ tests, Python tests last: the output ends with both summaries.
test: check-layers
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory test-cpp test-python

demo: module
	@scripts/py examples/quickstart.py

bench: build
	@bash bench/run.sh $(BUILD)

# C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (the module is left out: the
# interpreter is not built with the sanitizer runtime).
test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORPANE_SANITIZE=ON \
	  -DVORPANE_MODULE=OFF -DVORPANE_PCH=OFF -DVORPANE_UNITY=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -- -j$(JOBS)
	@cd $(ASAN_BUILD) && ctest -j$(JOBS) --output-on-failure

# The fuzz targets of tests/fuzz under ASan and UBSan, built with g++ and clang's libFuzzer runtime
# (not part of `build`, `test` or CI), each run for SECONDS, at most FUZZ_PARALLEL at once; findings
# and the corpus they grow go to $(FUZZ_BUILD)/fuzz (see scripts/fuzz.sh).
SECONDS ?= 60
FUZZ_PARALLEL ?= 3
fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORPANE_SANITIZE=ON \
	  -DVORPANE_MODULE=OFF -DVORPANE_FUZZ=ON -DVORPANE_PCH=OFF -DVORPANE_UNITY=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzz_xml fuzz_vba_tokenize fuzz_vba_run fuzz_formula fuzz_package -- -j$(JOBS)
	@cmake --build $(FUZZ_BUILD) --target fuzz_part_patch fuzz_save -- -j$(JOBS)
	@cmake --build $(FUZZ_BUILD) --target fuzz_ods fuzz_stream -- -j$(JOBS)
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(SECONDS) $(FUZZ_PARALLEL)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(UNITS_BUILD)
