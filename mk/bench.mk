# make bench: builds the optimised binary with the benchmark programs, makes the benchmark
# worlds where they are absent (git-ignored, in bench-world/), then measures and prints one
# table, also written as JSON; then the gallery's and the comparison report's measurements
# (mk/gallery.mk, mk/report.mk) and the review aids' figures on the labelled world
# (mk/labelled.mk; BENCH_REVIEW=0 skips them). The benchmark's extra packages (Google Benchmark, Abseil,
# libsquish) are installed here only; `make test` does not need them.
#
#   make bench                      everything, with the quarter and half worlds for scaling
#   make bench BENCH_SCALING=0      the full world only
#   make bench BENCH_RUNS=9         more rounds (at least 5 are advised on a shared machine)
#   make bench BENCH_WORLD_RUNS=5   more rounds of the whole-world audit (3 by default)
#   make bench BENCH_DIFF_RUNS=9    more rounds of the comparison (5 by default)
#
# Beside the whole-world audit, section f compares two versions of the world: the full world
# and its patched copy (bench-world/full-patched, written by qv-bench-world --patched: about
# 1% of the surfaces repainted, retyped, broken and replaced, a few landblocks removed and
# added). quorvane-world audits the copy into its own database (the full world's is section
# e's), then quorvane-diff compares the two, timed without and with --report, each beside its
# target (<= 1 s each) with its peak RSS (<= 512 MiB). `make bench-worlds` also writes the
# patched copy.
#
# Section g times quorvane-world with --threads 2 and --threads 1, alternating, on a second
# world of the same landblocks with fewer, larger textures (bench-world/large, written by
# qv-bench-world --kind large-textures: about 3,800 surfaces, most of them 256 x 256 DXT, a
# quarter 512 x 512): the time (<= 1.2 s), the speed-up of two threads over one (>= 1.80), as
# section e has it for the full world, the peak memory (<= 256 MiB), and each phase of the run
# (from its Time line) beside its floor, measured by qv-bench-world-floor in fresh processes;
# then the gallery written again from that world's database (<= 1.5 s).

BENCH_BUILD_DIR ?= build/bench
BENCH_WORLD ?= bench-world
BENCH_RUNS ?= 7
BENCH_MICRO_MIN_TIME ?= 0.2
BENCH_SCALING ?= 1
BENCH_JSON ?= $(BENCH_WORLD)/results.json

BENCH_GEN := $(BENCH_BUILD_DIR)/bench/qv-bench-world
BENCH_DRIVER := $(BENCH_BUILD_DIR)/bench/qv-bench
BENCH_TOOL := $(BENCH_BUILD_DIR)/quorvane-tools
BENCH_WORLD_TOOL := $(BENCH_BUILD_DIR)/quorvane-world
BENCH_FLOOR_TOOL := $(BENCH_BUILD_DIR)/bench/qv-bench-world-floor
BENCH_WORLD_RUNS ?= 3
BENCH_DIFF_TOOL := $(BENCH_BUILD_DIR)/quorvane-diff
BENCH_DIFF_RUNS ?= 5
BENCH_SCALES := full $(if $(filter 1,$(BENCH_SCALING)),quarter half)
# The review aids' figures on the labelled world of real textures (mk/labelled.mk); 0 skips them.
BENCH_REVIEW ?= 1

.PHONY: bench bench-deps bench-build bench-worlds

bench-deps:
	./scripts/install-deps.sh libbenchmark-dev libabsl-dev libsquish-dev

bench-build: bench-deps
	cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)

# A world is whole once its manifest exists (the generator writes it last). The patched
# copies' rule has the shorter stem, so make prefers it for their folders.
$(BENCH_WORLD)/%/world.txt: | bench-build
	$(BENCH_GEN) --out $(BENCH_WORLD)/$* --scale $*

$(BENCH_WORLD)/%-patched/world.txt: | bench-build
	$(BENCH_GEN) --out $(BENCH_WORLD)/$*-patched --scale $* --patched

$(BENCH_WORLD)/large/world.txt: | bench-build
	$(BENCH_GEN) --out $(BENCH_WORLD)/large --scale full --kind large-textures

bench-worlds: $(foreach s,$(BENCH_SCALES),$(BENCH_WORLD)/$(s)/world.txt) \
  $(BENCH_WORLD)/full-patched/world.txt $(BENCH_WORLD)/large/world.txt

bench: bench-build bench-worlds
	OMP_NUM_THREADS=1 $(BENCH_DRIVER) --world $(BENCH_WORLD)/full --tool $(BENCH_TOOL) \
	  --runs $(BENCH_RUNS) --micro-min-time $(BENCH_MICRO_MIN_TIME) --json $(BENCH_JSON) \
	  --world-tool $(BENCH_WORLD_TOOL) --floor-tool $(BENCH_FLOOR_TOOL) --world-runs $(BENCH_WORLD_RUNS) \
	  --patched-world $(BENCH_WORLD)/full-patched --diff-tool $(BENCH_DIFF_TOOL) --diff-runs $(BENCH_DIFF_RUNS) \
	  --large-world $(BENCH_WORLD)/large \
	  $(if $(filter 1,$(BENCH_SCALING)),--scaling $(BENCH_WORLD)/quarter$(,)$(BENCH_WORLD)/half)
	$(MAKE) --no-print-directory bench-gallery
	$(MAKE) --no-print-directory bench-report
	$(if $(filter 1,$(BENCH_REVIEW)),$(MAKE) --no-print-directory bench-review)

, := ,
