# pavimero: `make demo` builds the program and the example site,
# `make test` builds and runs every test. Both install what is missing first.

# The Debian packages the project needs, in one place: what building needs,
# and what testing adds (a "?" marks one the tests can do without).
BUILD_PACKAGES := cmake g++ make pkg-config libboost-json1.81-dev libboost1.81-dev libmd4c-dev libmd4c-html0-dev libcmark-gfm-dev libcmark-gfm-extensions-dev libkf5syntaxhighlighting-dev qtbase5-dev libfyaml-dev libxxhash-dev
TEST_PACKAGES := libgumbo-dev libgtest-dev chromium? libxml2-utils curl clang libclang-rt-14-dev clang-format clang-tidy cppcheck valgrind dpkg-dev lintian file
BENCH_PACKAGES := libbenchmark-dev

BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
PREFIX :=
CMAKE_ARGS := -DCMAKE_BUILD_TYPE=Release $(if $(PREFIX),-DCMAKE_INSTALL_PREFIX=$(PREFIX))

FUZZ_DIR := build-fuzz
CLANG_DIR := build-clang
FUZZ_SECONDS := 60
# The random sites of make fuzz: how many the optimised build builds (the
# sanitizers' one builds a tenth), from which seed (a new range each run).
FUZZ_SITES := 3000
FUZZ_SEED := $(shell date +%s)

.PHONY: all build demo deb test check tsan lint fuzz memcheck bench install deps test-deps clean

all: build

deps:
	@sh tools/install-packages.sh $(BUILD_PACKAGES)

test-deps:
	@sh tools/install-packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	@sh tools/fetch-commonmark-examples.sh

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_TESTS=OFF
	cmake --build $(BUILD_DIR) --target pavimero pavimero-serve pavimero-highlight pavimero-schema pavimero-docs -j $(JOBS)

# The program and its man page, under PREFIX (CMake's default: /usr/local).
install: build
	cmake --install $(BUILD_DIR)

# The Debian package build/pavimero_VERSION_ARCH.deb, made by CPack from the
# install rules of the optimised build, so that it and make install hold the
# same files.
deb: build
	@sh tools/install-packages.sh dpkg-dev
	cd $(BUILD_DIR) && cpack -G DEB

demo: build
	cd examples/starter && ../../$(BUILD_DIR)/pavimero
	@echo
	@echo "The starter site is built: examples/starter/webOutput/index.html"

SANITIZE_DIR := build-asan
TSAN_DIR := build-tsan
# The sanitizers' builds build the random sites of the differential test with
# the optimised program too, when it is there, and compare.
COMPARED := -DPAVIMERO_COMPARED_BINARY=$(CURDIR)/$(BUILD_DIR)/pavimero
export ASAN_OPTIONS := halt_on_error=1:abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1

# The whole suite runs three times: on the optimised build, under ASan and
# UBSan, and under ThreadSanitizer (every fixture site is built on eight
# threads as well as on one); the Debian package is made and checked before
# the last of them.
test: test-deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DPAVIMERO_TESTS=ON -DPAVIMERO_SANITIZE=ON $(COMPARED)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) deb
	sh tests/package_test.sh $(BUILD_DIR)/pavimero_$$(sed -n 's/^project(pavimero VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$$(dpkg --print-architecture).deb $(BUILD_DIR)
	$(MAKE) tsan

# Everything CI runs: the analysers, each fuzz target for FUZZ_SECONDS, then
# the whole suite of make test.
check: lint fuzz test

export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1

# The suite under ThreadSanitizer.
tsan: test-deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DPAVIMERO_TESTS=ON -DPAVIMERO_TSAN=ON $(COMPARED)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS)

# Every fixture site once under valgrind's memcheck (slow; not part of CI).
memcheck: test-deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	PAVIMERO_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --vgdb=no" \
	  $(BUILD_DIR)/pavimero_site_tests --gtest_filter='Fixture/*'

# The benchmark suite: micro-benchmarks, then every workload against its
# floor; the table goes to bench/results/latest.md (QUICK=1: N up to 10,000,
# table in $(BUILD_DIR)/bench-quick.md).
BENCH_RESULTS := $(if $(QUICK),$(BUILD_DIR)/bench-quick.md,bench/results/latest.md)
bench:
	@sh tools/install-packages.sh $(BUILD_PACKAGES) $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_BENCH=ON
	cmake --build $(BUILD_DIR) --target pavimero pavimero_bench pavimero_micro pavimero_parallel_floor -j $(JOBS)
	$(BUILD_DIR)/pavimero_micro
	$(BUILD_DIR)/pavimero_bench $(BUILD_DIR)/pavimero $(BUILD_DIR)/bench-work $(BENCH_RESULTS) $(if $(QUICK),--quick)

# The C++ files that clang-format keeps in shape (never the fixture sites).
FORMATTED := $(wildcard src/*.cpp src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h bench/*.cpp bench/*.h fuzz/*.cpp fuzz/*.h tools/*.cpp)

# The folders' layers as docs/architecture.md draws them, clang-format (style
# in .clang-format) over every C++ file, then clang-tidy (checks in
# .clang-tidy), the program built by clang (which checks what each lock
# guards) and cppcheck over the program's sources.
lint: test-deps
	cmake -P tools/checkArchitecture.cmake
	clang-format --dry-run -Werror $(FORMATTED)
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS)
	ls src/*.cpp src/*/*.cpp | grep -v _test | xargs -P $(JOBS) -n 1 clang-tidy -p $(BUILD_DIR) --quiet
	cmake -S . -B $(CLANG_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DPAVIMERO_TESTS=OFF
	cmake --build $(CLANG_DIR) -j $(JOBS) --target pavimero pavimero-serve
	cppcheck --enable=warning,performance,portability --error-exitcode=1 --std=c++20 \
	  --inline-suppr --suppress=missingIncludeSystem --quiet $(addprefix -I ,$(wildcard src/*/)) \
	  $$(ls src/*.cpp src/*/*.cpp | grep -v _test)

# Each libFuzzer target for FUZZ_SECONDS, all side by side, and meanwhile
# FUZZ_SITES random sites of the differential test from FUZZ_SEED in the
# optimised build, a tenth of them in the ASan build (FUZZ_SEED=N repeats a
# run).
fuzz: test-deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
	  -DPAVIMERO_TESTS=OFF -DPAVIMERO_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DPAVIMERO_TESTS=ON -DPAVIMERO_SANITIZE=ON $(COMPARED)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	JOBS=$(JOBS) sh tools/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_SEED) $(FUZZ_SITES) $(BUILD_DIR) $(SANITIZE_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(CLANG_DIR) .deps \
	  examples/*/webOutput examples/*/.pavimero
