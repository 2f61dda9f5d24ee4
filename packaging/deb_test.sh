#!/usr/bin/env bash
# Packs a build as a Debian package in a scratch folder and checks its name, its files and the
# dependencies it declares.
# Usage: deb_test.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1
scratch=$2
version=$3

fail() {
  echo "deb_test: $*" >&2
  exit 1
}

rm -rf "$scratch"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >/dev/null
deb=$scratch/skyward_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch")"

files=$(dpkg-deb -c "$deb")
for f in usr/games/skyward usr/share/applications/skyward.desktop \
  usr/share/man/man6/skyward.6.gz usr/share/doc/skyward/copyright \
  usr/share/doc/skyward/changelog.gz \
  usr/share/icons/hicolor/256x256/apps/skyward.png; do
  grep -qE " \./$f\$" <<<"$files" || fail "the package does not hold /$f"
done

# The libraries the program links or opens and the font it loads by default (fmt and the C++
# library are compiled into the program).
depends=$(dpkg-deb -f "$deb" Depends)
for p in libsdl2-2.0-0 zlib1g libsndfile1 console-data; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends does not name $p: $depends"
done
[[ $(dpkg-deb -f "$deb" Package Version | tr '\n' ' ') == "Package: skyward Version: $version " ]] ||
  fail "the control file names another package or version"
echo "deb_test: $(basename "$deb") holds the program and declares: $depends"
