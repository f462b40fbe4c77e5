# Two commands on a fresh Debian machine: `make run` and `make test`.
BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: setup build run test test-unit test-web test-e2e windows test-windows bench faults fuzz format clean

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/brevion

# Every stage, each timed; the table of times comes at the end.
test:
	@bash scripts/etapas build test-unit test-web test-e2e windows test-windows

# Each test target builds what it tests first, so it never runs a stale binary.
test-unit: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

test-web: setup
	@if ls web/test/*.test.mjs >/dev/null 2>&1; then node --test web/test/*.test.mjs; fi

test-e2e: build
	@if ls e2e/*.test.mjs >/dev/null 2>&1; then cd e2e && BREVION_BIN=$(CURDIR)/$(BUILD_DIR)/brevion node --test --test-concurrency=1; fi

# The Windows program, cross-built with MinGW: build-windows/brevion.exe and
# build-windows/Brevion-windows.zip. The asset embedder runs on this machine.
WIN_DIR := build-windows
windows: setup
	@bash scripts/setup-windows $(WIN_DIR)/terceros
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) --target embeber -j$(JOBS)
	@cmake -S . -B $(WIN_DIR)/obj -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBREVION_EMBEBER=$(CURDIR)/$(BUILD_DIR)/embeber >/dev/null
	@cmake --build $(WIN_DIR)/obj --target brevion -j$(JOBS)
	@bash windows/empaquetar $(WIN_DIR)

# The Windows program's tests under Wine: its unit tests, then the HTTP and
# browser tests run against brevion.exe. Prints how long it all took.
test-windows: windows
	@bash windows/probar $(WIN_DIR) $(BUILD_DIR) $(JOBS)

# Measurements against references taken in the same run (not part of test).
bench: setup
	@bash scripts/setup-bench
	@bash bench/run

# Fault tests that take minutes rather than seconds.
faults: build
	@cmake --build $(BUILD_DIR) --target fallos_lentos -j$(JOBS)
	./$(BUILD_DIR)/fallos_lentos

# libFuzzer over the parsers that face the network, FUZZ_SEGUNDOS per target.
FUZZ_SEGUNDOS ?= 30
fuzz:
	@bash scripts/setup-fuzz
	@cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@bash fuzz/correr $(FUZZ_SEGUNDOS)

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'bench/*.cpp' 'faults/*.cpp' 'fuzz/*.cpp')

clean:
	rm -rf $(BUILD_DIR) $(WIN_DIR)
