# make demo: build the commands (not the tests), write the sample world into sample/ and audit it, so that the
# tools' own progress lines, warnings and histograms show. Outputs go to out/ (both folders are
# git-ignored). Look at the sheet with: convert out/sheet.ppm out/sheet.png
#
# Then the world's second version (quorvane-sample --patched) into sample-v2/, audited into
# out/world-v2.db and compared with the first by quorvane-diff: its summary on standard error,
# out/diff.json and the report out/diff/index.html. What the patch changed, and the changes
# the comparison must find, are in sample-v2/sample-patch.tsv.
#
#   SAMPLE_DIR (sample), SAMPLE_V2_DIR (sample-v2), DEMO_OUT (out)

SAMPLE_DIR ?= sample
SAMPLE_V2_DIR ?= sample-v2
DEMO_OUT ?= out
DEMO_DB := $(DEMO_OUT)/world.db
DEMO_DB_V2 := $(DEMO_OUT)/world-v2.db

.PHONY: demo demo-build

# Only what the demo runs, and only the packages that building it needs (configure-commands).
DEMO_TARGETS := quorvane-sample quorvane-tools quorvane-world quorvane-diff

demo-build: configure-commands
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-build
	$(BUILD_DIR)/quorvane-sample --out-dir $(SAMPLE_DIR)
	$(BUILD_DIR)/quorvane-tools --portal-dat $(SAMPLE_DIR)/client_portal.dat \
	  --cell-dat $(SAMPLE_DIR)/client_cell_1.dat --landblock 0xA9B4 \
	  --out $(DEMO_OUT)/audit.json --contact-sheet $(DEMO_OUT)/sheet.ppm
	@echo "Audit: $(DEMO_OUT)/audit.json  Sheet: $(DEMO_OUT)/sheet.ppm (to PNG: convert $(DEMO_OUT)/sheet.ppm $(DEMO_OUT)/sheet.png)"
	@echo "What the sample was built to contain: $(SAMPLE_DIR)/sample-manifest.tsv"
	@echo
	$(BUILD_DIR)/quorvane-world --portal-dat $(SAMPLE_DIR)/client_portal.dat \
	  --cell-dat $(SAMPLE_DIR)/client_cell_1.dat --db $(DEMO_DB) --docs $(DEMO_OUT)/docs \
	  --gallery $(DEMO_OUT)/gallery
	@echo
	@echo "Three questions to the database (sqlite3 $(DEMO_DB)):"
	@echo
	@echo "1. Which landblocks use surface 0x08000400?"
	@echo "   sqlite3 -header -column $(DEMO_DB) \"SELECT hex FROM surface_landblock WHERE did = '0x08000400'\""
	@sqlite3 -header -column $(DEMO_DB) "SELECT hex FROM surface_landblock WHERE did = '0x08000400'"
	@echo
	@echo "2. Every Lava surface with its statistics:"
	@echo "   sqlite3 -header -column $(DEMO_DB) \"SELECT did, round(mean_r,3) AS r, round(mean_g,3) AS g, round(mean_b,3) AS b, round(luminance,3) AS lum, round(variance,4) AS var, width, height FROM surface WHERE category = 'Lava' ORDER BY id\""
	@sqlite3 -header -column $(DEMO_DB) "SELECT did, round(mean_r,3) AS r, round(mean_g,3) AS g, round(mean_b,3) AS b, round(luminance,3) AS lum, round(variance,4) AS var, width, height FROM surface WHERE category = 'Lava' ORDER BY id"
	@echo
	@echo "3. Every surface that failed, and why:"
	@echo "   sqlite3 -header -column $(DEMO_DB) \"SELECT did, failed_step, failure FROM surface WHERE category IS NULL ORDER BY id\""
	@sqlite3 -header -column $(DEMO_DB) "SELECT did, failed_step, failure FROM surface WHERE category IS NULL ORDER BY id"
	@echo
	@echo "The gallery of every surface, labelled and grouped by category (open it in a browser):"
	@echo "  file://$(abspath $(DEMO_OUT))/gallery/index.html"
	@echo
	@echo "The world's second version, audited and compared with the first:"
	$(BUILD_DIR)/quorvane-sample --patched --out-dir $(SAMPLE_V2_DIR)
	$(BUILD_DIR)/quorvane-world --portal-dat $(SAMPLE_V2_DIR)/client_portal.dat \
	  --cell-dat $(SAMPLE_V2_DIR)/client_cell_1.dat --db $(DEMO_DB_V2)
	$(BUILD_DIR)/quorvane-diff $(DEMO_DB) $(DEMO_DB_V2) --report $(DEMO_OUT)/diff \
	  --json $(DEMO_OUT)/diff.json
	@echo
	@echo "What the patch changed (and the comparison must find): $(SAMPLE_V2_DIR)/sample-patch.tsv"
	@echo "The comparison as JSON: $(DEMO_OUT)/diff.json"
	@echo "The comparison's report (open it in a browser):"
	@echo "  file://$(abspath $(DEMO_OUT))/diff/index.html"
	@echo
	@echo "The commands are in $(abspath $(BUILD_DIR))/ (quorvane-tools, quorvane-world, quorvane-diff)."
	@echo "To run them by name in this shell:"
	@echo "  export PATH=\"$(abspath $(BUILD_DIR)):\$$PATH\""
	@echo "or install them with their manual pages: make install (PREFIX=/usr/local by default)."
