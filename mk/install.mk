# make install: builds the three commands and their manual pages and installs them under
# PREFIX (bin/, share/man/man1/), below DESTDIR when it is set (for packagers and staged
# installs). make package: the Debian package of the same files, with the Depends line that
# dpkg-shlibdeps reads from the commands, in $(BUILD_DIR)/package/.
#
#   make install                          into /usr/local
#   make install PREFIX=$HOME/.local      into one's own folders
#   make install DESTDIR=/tmp/stage PREFIX=/usr
#   make package                          build/release/package/quorvane-tools_<version>_<arch>.deb

PREFIX ?= /usr/local
DESTDIR ?=
INSTALLED_TARGETS := quorvane-tools quorvane-world quorvane-diff qv_man_pages
PACKAGE_PACKAGES ?= dpkg-dev file

.PHONY: install install-build package

install-build: configure-commands
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(INSTALLED_TARGETS)

install: install-build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip

package: install-build
	./scripts/install-deps.sh $(PACKAGE_PACKAGES)
	rm -f $(BUILD_DIR)/package/*.deb
	cd $(BUILD_DIR) && cpack -G DEB
	./scripts/check-package.sh $(BUILD_DIR)/package/*.deb
