# pavimero: `make demo` builds the program and the example site,
# `make test` builds and runs every test. Both install what is missing first.

# The Debian packages the project needs, in one place: what building needs,
# and what testing adds.
BUILD_PACKAGES := cmake g++ make libboost-json1.81-dev
TEST_PACKAGES := libgtest-dev

BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS := -DCMAKE_BUILD_TYPE=Release

.PHONY: all build demo test deps test-deps clean

all: build

deps:
	@sh tools/install-packages.sh $(BUILD_PACKAGES)

test-deps:
	@sh tools/install-packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_TESTS=OFF
	cmake --build $(BUILD_DIR) --target pavimero -j $(JOBS)

demo: build
	cd examples/starter && ../../$(BUILD_DIR)/pavimero
	@echo
	@echo "The starter site is built: examples/starter/webOutput/index.html"

test: test-deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DPAVIMERO_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) examples/starter/webOutput
