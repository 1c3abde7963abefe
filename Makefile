# Entry points for people and CI. Everything goes through CMake with Ninja.
BUILD_DIR ?= build/release
JOBS ?= 2

.PHONY: deps configure configure-commands build test clean

# What the tests need beyond what building the commands needs (scripts/install-deps.sh).
TEST_PACKAGES := libgtest-dev chromium python3

deps:
	./scripts/install-deps.sh $(TEST_PACKAGES)

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON

# For targets that build the commands only (make demo, make install): the packages that
# building them needs, and no test framework or browser. A build folder configured here has
# the tests off until `make test` turns them on; one configured already keeps its setting.
configure-commands:
	./scripts/install-deps.sh
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DQV_BUILD_TESTS=OFF)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf build

# Further targets (demo, sanitize, fuzz, bench) live in their own fragments.
-include mk/*.mk
