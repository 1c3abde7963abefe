#!/bin/sh
# Installs the build into a temporary DESTDIR, as `make install` and the package do, and runs
# the installed commands: their versions and help, a run of each on the sample world, whose
# outputs must be the build tree's byte for byte, and their manual pages where man finds them.
#   install_test.sh CMAKE BUILD_DIR SAMPLE OUT_DIR
set -eu
cmake=$1 build=$2 sample=$3 out=$4
root=$out/root
bin=$root/usr/bin
fail() { echo "install test: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
DESTDIR=$root "$cmake" --install "$build" --prefix /usr --strip > "$out/install.log"

# Exactly the commands and their pages, nothing else.
(cd "$root" && find . -type f | sort) > "$out/installed.txt"
cat > "$out/expected.txt" <<LIST
./usr/bin/quorvane-diff
./usr/bin/quorvane-tools
./usr/bin/quorvane-world
./usr/share/man/man1/quorvane-diff.1.gz
./usr/share/man/man1/quorvane-tools.1.gz
./usr/share/man/man1/quorvane-world.1.gz
LIST
cmp -s "$out/expected.txt" "$out/installed.txt" ||
  fail "installed files differ from the list: $(diff "$out/expected.txt" "$out/installed.txt")"

for command in quorvane-tools quorvane-world quorvane-diff; do
  [ -x "$bin/$command" ] || fail "$command is not executable"
  # Nothing may lead back into the build tree.
  if readelf -d "$bin/$command" | grep -Eq 'RPATH|RUNPATH'; then
    fail "$command carries a library search path: $(readelf -d "$bin/$command" | grep -E 'RPATH|RUNPATH')"
  fi
  "$bin/$command" --help > "$out/$command.help"
  "$build/$command" --help | cmp -s - "$out/$command.help" || fail "$command --help differs from the build's"
done
for command in quorvane-world quorvane-diff; do
  version=$("$bin/$command" --version)
  [ "$version" = "$("$build/$command" --version)" ] || fail "$command --version says '$version'"
  case $version in "$command "[0-9]*) ;; *) fail "$command --version says '$version'" ;; esac
done

# The sample world, audited by the installed commands from another folder.
"$sample" --out-dir "$out/sample" > /dev/null
audit() {  # audit FOLDER QUORVANE_TOOLS: the same command line in each folder
  mkdir -p "$out/$1" && cd "$out/$1" &&
    "$2" --portal-dat ../sample/client_portal.dat --cell-dat ../sample/client_cell_1.dat \
      --landblock 0xA9B4 --out audit.json --contact-sheet sheet.ppm 2> tools.log ||
    fail "$2 failed: $(cat tools.log)"
}
audit built "$build/quorvane-tools"
audit run "$bin/quorvane-tools"
for file in audit.json sheet.ppm tools.log; do
  cmp "$out/run/$file" "$out/built/$file" || fail "the installed quorvane-tools wrote another $file"
done
# The world mode and the comparison, from the same folder as the installed quorvane-tools ran,
# so that the documents name the archives by the same paths.
cd "$out/run"
"$bin/quorvane-world" --portal-dat ../sample/client_portal.dat \
  --cell-dat ../sample/client_cell_1.dat --db world.db --docs docs --gallery gallery --quiet \
  2> world.log || fail "quorvane-world failed: $(cat world.log)"
cmp docs/A9B4.json audit.json || fail "quorvane-world's document differs from quorvane-tools'"
[ -f gallery/index.html ] || fail "quorvane-world wrote no gallery"
"$bin/quorvane-world" --db world.db --gallery gallery-again --quiet 2> gallery.log ||
  fail "quorvane-world --db --gallery failed: $(cat gallery.log)"
cmp gallery/data/gallery.js gallery-again/data/gallery.js ||
  fail "the gallery written again from the database differs"

"$bin/quorvane-diff" world.db world.db --json diff.json --report report --fail-on any \
  2> diff.log || fail "quorvane-diff found changes in one database: $(cat diff.log)"
grep -q '"surfaces": \[\]' diff.json || fail "quorvane-diff listed changed surfaces in one database"
[ -f report/index.html ] || fail "quorvane-diff wrote no report"

# The pages where man looks for them, when man is installed.
if command -v man > /dev/null; then
  for command in quorvane-tools quorvane-world quorvane-diff; do
    page=$(MANPATH=$root/usr/share/man man -w "$command") || fail "man finds no page for $command"
    [ "$page" = "$root/usr/share/man/man1/$command.1.gz" ] || fail "man finds $command's page at $page"
    MANWIDTH=80 MANPATH=$root/usr/share/man man "$command" 2> man.err | grep -q "^EXIT STATUS" ||
      fail "$command's page does not render: $(cat man.err)"
  done
else
  echo "man is not installed: the pages' places are not checked"
fi
echo "installed and ran quorvane-tools, quorvane-world and quorvane-diff from $root"
