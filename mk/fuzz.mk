# make fuzz: builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer included) and runs each for FUZZ_SECONDS seconds. Any crash,
# leak, reproducible timeout or out-of-memory fails the run, after the remaining targets
# have had their turn. Corpora grow in $(FUZZ_DIR)/fuzz/work/<target>/corpus across runs;
# the inputs of findings land in .../artifacts.
#
#   make fuzz                        every target, 60 s each
#   make fuzz FUZZ_SECONDS=600       longer
#   make fuzz FUZZ_TARGETS="lrs bsp" some of them
FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++
FUZZ_PACKAGES ?= clang libclang-rt-14-dev
FUZZ_TARGETS ?=

.PHONY: fuzz fuzz-build fuzz-campaign
fuzz-build:
	./scripts/install-deps.sh $(FUZZ_PACKAGES)
	cmake -DSOURCE_DIR=$(CURDIR) -DBINARY_DIR=$(FUZZ_DIR) -DCXX=$(FUZZ_CXX) -DJOBS=$(JOBS) \
	  -P fuzz/build-fuzzers.cmake

fuzz: fuzz-build
	@targets="$(FUZZ_TARGETS)"; \
	if [ -z "$$targets" ]; then \
	  for t in $(FUZZ_DIR)/fuzz/fuzz_*; do targets="$$targets $${t##*/fuzz_}"; done; \
	fi; \
	failed=; \
	for name in $$targets; do \
	  sh fuzz/run-fuzzer.sh $(FUZZ_DIR)/fuzz/fuzz_$$name $(FUZZ_DIR)/fuzz/seeds/$$name \
	    $(FUZZ_DIR)/fuzz/work/$$name -seconds=$(FUZZ_SECONDS) || failed="$$failed $$name"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: findings in:$$failed" >&2; exit 1; fi; \
	echo "fuzz: no findings"

# make fuzz-campaign: each target in turn, one at a time, until FUZZ_RUNS executions or
# FUZZ_SECONDS seconds; a row of figures per target (executions, time, rate, coverage, corpus)
# appended to FUZZ_TABLE as each one ends (see fuzz/campaign.sh).
#
#   make fuzz-campaign FUZZ_SECONDS=3600 FUZZ_TARGETS="world_vs_tool world_db"
FUZZ_RUNS ?= 10000000
FUZZ_TABLE ?= $(FUZZ_DIR)/fuzz/campaign.md
fuzz-campaign: fuzz-build
	@targets="$(FUZZ_TARGETS)"; \
	if [ -z "$$targets" ]; then \
	  for t in $(FUZZ_DIR)/fuzz/fuzz_*; do targets="$$targets $${t##*/fuzz_}"; done; \
	fi; \
	sh fuzz/campaign.sh $(FUZZ_DIR) $(FUZZ_RUNS) $(FUZZ_SECONDS) $(FUZZ_TABLE) $$targets
