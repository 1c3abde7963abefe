# make tsan: quorvane-world and its tests built with ThreadSanitizer (g++, build/tsan), and the
# world tests run so that the first data race reported fails the test that caused it (inside
# the binary too: the settings reach it through the environment).
TSAN_DIR ?= build/tsan

TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: tsan
tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target world_tests quorvane-world quorvane-tools
	$(TSAN_ENV) ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -R '^(World|LandblockList)'
