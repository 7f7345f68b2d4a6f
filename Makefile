# Thin front for CMake; `make demo` and `make test` prepare the machine first.
BUILD_DIR ?= build
EXAMPLE ?= examples/soic-blinker

.PHONY: all build setup test unit-test e2e-test demo bench clean

all: build

setup:
	scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

unit-test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

e2e-test: build
	node --test --test-concurrency=1 tests/e2e/

# Both suites run; the target fails when either failed.
test: setup
	@$(MAKE) --no-print-directory build
	@unit=0; e2e=0; \
	$(MAKE) --no-print-directory unit-test || unit=$$?; \
	$(MAKE) --no-print-directory e2e-test || e2e=$$?; \
	if [ $$unit -ne 0 ] || [ $$e2e -ne 0 ]; then echo "tests failed (unit: $$unit, e2e: $$e2e)"; exit 1; fi

demo: setup
	@$(MAKE) --no-print-directory build
	@# Without a bun under ~/.bun, the example's own bun is the one on PATH.
	PATH="$(CURDIR)/$(EXAMPLE)/node_modules/.bin:$$PATH" $(BUILD_DIR)/brixel start $(EXAMPLE) --no-open --no-auto-quote

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD_DIR)
