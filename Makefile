# Thin front for CMake; `make demo` and `make test` prepare the machine first.
BUILD_DIR ?= build
EXAMPLE ?= examples/soic-blinker

# The example board's outputs, rebuilt when a source under lib/ is newer.
EXAMPLE_BUILT := $(EXAMPLE)/dist/lib/index/circuit.json $(EXAMPLE)/dist/lib/index/3d.glb
EXAMPLE_SOURCES := $(shell find $(EXAMPLE)/lib -type f 2>/dev/null)

.PHONY: all build program setup test unit-test page-test e2e-test format-test demo example bin bench clean

all: build

setup:
	scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

# The program alone: what the demo and build/bin need, without the tests.
program: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) --target brixel

# One test process per core: each test makes its own folders and ports.
unit-test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(shell nproc)

# The page's sources: ESLint over the modules, the contract and the build
# scripts, then node's own tests of the page's pure functions.
page-test:
	cd src/assets && node_modules/.bin/eslint page *.mjs
	node --test tests/assets/

# The end-to-end files side by side in a pool (BRIXEL_E2E_JOBS workers, half
# the cores by default), then the ones that need the machine to themselves;
# tests/run_e2e.mjs lists those and why.
e2e-test: build
	node tests/run_e2e.mjs

# The C++ laid out as .clang-format says (Debian's clang-format, from scripts/setup).
format-test:
	@find src tests bench -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 | \
	  xargs -0 clang-format --dry-run --Werror

# Every suite runs; the target ends with a line per suite and its time, and
# fails when any of them failed.
test: setup
	@$(MAKE) --no-print-directory build
	@summary=""; failed=""; \
	for suite in unit page e2e format; do \
	  began=$$(date +%s); \
	  if $(MAKE) --no-print-directory $$suite-test; then result=passed; else result=FAILED; failed="$$failed $$suite"; fi; \
	  took=$$(( $$(date +%s) - began )); \
	  summary="$$summary$$(printf '%-7s %-7s %dm%02ds' $$suite $$result $$((took / 60)) $$((took % 60)))\n"; \
	done; \
	printf '\n%b' "$$summary"; \
	[ -z "$$failed" ]

# build/bin holds brixel and the example's own bun and bunx, the two
# programs the README's usage lines need on PATH.
bin: program
	@mkdir -p $(BUILD_DIR)/bin
	@ln -sfn "$(abspath $(BUILD_DIR))/brixel" $(BUILD_DIR)/bin/brixel
	@for tool in bun bunx; do ln -sfn "$(abspath $(EXAMPLE))/node_modules/.bin/$$tool" $(BUILD_DIR)/bin/$$tool; done

# The example board built with its own bun and tsci, so the first preview
# shows it (and start writes its walkthrough).
example: $(EXAMPLE_BUILT)

$(EXAMPLE_BUILT) &: $(EXAMPLE_SOURCES) $(EXAMPLE)/package.json
	cd $(EXAMPLE) && node_modules/.bin/bun node_modules/.bin/tsci build lib/index.tsx --svgs --glbs --disable-parts-engine
	@for out in $(EXAMPLE_BUILT); do test -s $$out || { echo "tsci build wrote no $$out" >&2; exit 1; }; done
	@touch $(EXAMPLE_BUILT)

demo: setup
	@$(MAKE) --no-print-directory bin example
	PATH="$(abspath $(BUILD_DIR))/bin:$$PATH" $(BUILD_DIR)/brixel start $(EXAMPLE) --no-open --no-auto-quote

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD_DIR)
