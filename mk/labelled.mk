# The labelled benchmark world: real textures of two free games' data packages (SuperTuxKart's and
# TORCS's), each surface's true material known from its texture's file name
# (bench/labelled/material-names.txt holds the rules), and the figures of the review aids
# measured on it (bench/review/evaluate.py). The packages and libjpeg are installed here only;
# `make test` needs none of them. The textures never enter the repository: the world is rebuilt
# from the installed packages, the same bytes for the same package versions (its manifest,
# world.txt, names them).
#
#   make bench-labelled        the world, into bench-world/labelled/
#   make bench-review          the world audited by quorvane-world, then the figures: a table on
#                              standard output, bench-world/labelled/review.json
#   make bench-review REVIEW_DRAWS=10 REVIEW_SEED=7    more draws of the simulated corrections

LABELLED_BUILD_DIR ?= build/labelled
LABELLED_PACKAGES ?= supertuxkart-data torcs-data
LABELLED_FOLDERS ?= $(addprefix /usr/share/games/supertuxkart/data/,textures tracks library models) \
  $(addprefix /usr/share/games/torcs/,tracks data/textures)
LABELLED_WORLD ?= bench-world/labelled
REVIEW_DRAWS ?= 5
REVIEW_SEED ?= 1

LABELLED_GEN := $(LABELLED_BUILD_DIR)/bench/labelled/qv-labelled-world
LABELLED_WORLD_TOOL := $(LABELLED_BUILD_DIR)/quorvane-world

.PHONY: bench-labelled-deps bench-labelled-build bench-labelled bench-review

bench-labelled-deps:
	./scripts/install-deps.sh libjpeg-dev $(LABELLED_PACKAGES)

bench-labelled-build: bench-labelled-deps
	cmake -S . -B $(LABELLED_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_LABELLED=ON -DQV_BUILD_TESTS=OFF
	cmake --build $(LABELLED_BUILD_DIR) -j $(JOBS) --target qv-labelled-world quorvane-world

bench-labelled: bench-labelled-build
	$(LABELLED_GEN) $(addprefix --folder ,$(LABELLED_FOLDERS)) --rules bench/labelled/material-names.txt \
	  --out $(LABELLED_WORLD) \
	  $(foreach p,$(LABELLED_PACKAGES),--source "$(p) $$(dpkg-query -W -f='$${Version}' $(p))")

bench-review: bench-labelled
	$(LABELLED_WORLD_TOOL) --portal-dat $(LABELLED_WORLD)/portal.dat --cell-dat $(LABELLED_WORLD)/cell.dat \
	  --db $(LABELLED_WORLD)/world.db --quiet
	python3 bench/review/evaluate.py $(LABELLED_WORLD)/world.db $(LABELLED_WORLD)/labels.tsv \
	  --world-tool $(LABELLED_WORLD_TOOL) --portal-dat $(LABELLED_WORLD)/portal.dat \
	  --cell-dat $(LABELLED_WORLD)/cell.dat --draws $(REVIEW_DRAWS) --seed $(REVIEW_SEED) \
	  --json $(LABELLED_WORLD)/review.json
