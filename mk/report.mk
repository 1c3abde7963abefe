# make bench-report: writes comparison reports of REPORT_SIZES changed surfaces (the fixture of
# the report's browser test with that many more changes of pixels) and opens each in headless
# Chromium: time to the first drawn screen, and the answers to a scroll, a kind filter, a
# search and a landblock pick.
#
#   make bench-report                          a thousand and ten thousand changed surfaces
#   make bench-report REPORT_SIZES="100 1000"  other sizes
#   make bench-report REPORT_ROUNDS=9          more rounds (a fresh browser each)

REPORT_BENCH_DIR ?= bench-world/report
REPORT_SIZES ?= 1000 10000
REPORT_ROUNDS ?= 5

.PHONY: bench-report

bench-report: build
	@for n in $(REPORT_SIZES); do \
	  $(BUILD_DIR)/tests/qv-report-fixture --report $(REPORT_BENCH_DIR)/extra-$$n/report \
	    --expect $(REPORT_BENCH_DIR)/extra-$$n/expect.json --extra $$n > /dev/null || exit 1; \
	  /usr/bin/python3 bench/report/bench_report.py --report $(REPORT_BENCH_DIR)/extra-$$n/report \
	    --rounds $(REPORT_ROUNDS) --json $(REPORT_BENCH_DIR)/results-extra-$$n.json || exit 1; \
	  echo; \
	done
