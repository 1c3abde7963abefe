#!/bin/sh
# Checks a built Debian package before it is handed on: it holds the three commands and their
# manual pages, and its Depends line names the package of every shared library the commands
# load. Prints the package's control fields and contents.
#   check-package.sh PACKAGE.deb
set -eu
deb=$1
fail() { echo "check-package: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work"
for file in usr/bin/quorvane-tools usr/bin/quorvane-world usr/bin/quorvane-diff \
            usr/share/man/man1/quorvane-tools.1.gz usr/share/man/man1/quorvane-world.1.gz \
            usr/share/man/man1/quorvane-diff.1.gz; do
  [ -f "$work/$file" ] || fail "$deb holds no $file"
done

depends=$(dpkg-deb --field "$deb" Depends)
[ -n "$depends" ] || fail "$deb declares no dependencies"
for command in quorvane-tools quorvane-world quorvane-diff; do
  for soname in $(objdump -p "$work/usr/bin/$command" | awk '$1 == "NEEDED" { print $2 }'); do
    path=$(ldconfig -p | awk -v so="$soname" '$1 == so && $NF ~ /^\// { print $NF; exit }')
    [ -n "$path" ] || fail "$command needs $soname, which ldconfig does not know"
    owner=$(dpkg -S "$(readlink -f "$path")" 2> /dev/null | head -n 1 | cut -d: -f1) ||
      owner=
    [ -n "$owner" ] || owner=$(dpkg -S "$path" | head -n 1 | cut -d: -f1)
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -qx "$owner" ||
      fail "$command needs $soname (package $owner), which Depends does not name: $depends"
  done
done
echo "check-package: $deb holds the commands and their pages; Depends: $depends"
