# make bench-gallery: writes the gallery of the full benchmark world with quorvane-world (when
# bench-world/full exists: make bench makes it) and a synthetic gallery the size of a world
# (14,000 surfaces, 27,000 landblocks of about 213 surfaces) with the gallery writer, and opens
# each in headless Chromium:
# time to the first drawn screen, and the answers to a scroll, a filter, a search, a landblock
# pick and a click on a tile. One gallery per value of GALLERY_PER_ATLAS (thumbnails per PNG;
# 1 writes one PNG per surface), so the picture layouts can be compared in one run.
#
#   make bench-gallery                              the layout the writer uses
#   make bench-gallery GALLERY_PER_ATLAS="1 64 256" per-surface files against two atlas sizes
#   make bench-gallery GALLERY_ROUNDS=9             more rounds (a fresh browser each)

GALLERY_BENCH_DIR ?= bench-world/gallery
GALLERY_PER_ATLAS ?= 64
GALLERY_ROUNDS ?= 5
GALLERY_WORLD ?= bench-world/full

.PHONY: bench-gallery

bench-gallery: build
	@if [ -f $(GALLERY_WORLD)/world.txt ]; then \
	  echo "The benchmark world's gallery, written by quorvane-world:"; \
	  mkdir -p $(GALLERY_BENCH_DIR) || exit 1; \
	  $(BUILD_DIR)/quorvane-world --portal-dat $(GALLERY_WORLD)/portal.dat \
	    --cell-dat $(GALLERY_WORLD)/cell.dat --db $(GALLERY_BENCH_DIR)/world.db \
	    --gallery $(GALLERY_BENCH_DIR)/world --quiet || exit 1; \
	  /usr/bin/python3 bench/gallery/bench_gallery.py --gallery $(GALLERY_BENCH_DIR)/world \
	    --rounds $(GALLERY_ROUNDS) --json $(GALLERY_BENCH_DIR)/results-world.json || exit 1; \
	  echo; \
	else \
	  echo "(no $(GALLERY_WORLD): make bench-worlds BENCH_SCALING=0 writes it; synthetic gallery only)"; \
	fi
	@for n in $(GALLERY_PER_ATLAS); do \
	  $(BUILD_DIR)/bench/qv-gallery-synth --out $(GALLERY_BENCH_DIR)/per-atlas-$$n \
	    --per-atlas $$n || exit 1; \
	  /usr/bin/python3 bench/gallery/bench_gallery.py --gallery $(GALLERY_BENCH_DIR)/per-atlas-$$n \
	    --rounds $(GALLERY_ROUNDS) --json $(GALLERY_BENCH_DIR)/results-per-atlas-$$n.json || exit 1; \
	  echo; \
	done
