#!/usr/bin/env bash
# Packs a build as a Debian package in a scratch folder and checks its name, its files, the
# dependencies it declares, what lintian says of it and its AppStream entry.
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
  usr/share/icons/hicolor/256x256/apps/skyward.png usr/share/skyward/alt-8x8.psf.gz \
  usr/share/metainfo/invalid.skyward.skyward.metainfo.xml; do
  grep -qE " \./$f\$" <<<"$files" || fail "the package does not hold /$f"
done

# The libraries the program links or opens (fmt and the C++ library are compiled into the
# program; it writes WAV files itself), and nothing that asks a question on installing: the font
# comes with the package (console-data would bring console-common, which asks for a keymap).
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends != *sndfile* ]] || fail "Depends names libsndfile, which the program no longer uses: $depends"
for p in libsdl2-2.0-0 zlib1g; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends does not name $p: $depends"
done
[[ $depends != *console* ]] || fail "Depends names a console package: $depends"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer != *example* ]] || fail "the Maintainer is a placeholder: $maintainer"
[[ $(dpkg-deb -f "$deb" Package Version | tr '\n' ' ') == "Package: skyward Version: $version " ]] ||
  fail "the control file names another package or version"

# No maintainer scripts: the package installs files and runs nothing.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -vxE '\./|\./(control|md5sums)' || true)
[[ -z $scripts ]] || fail "the package holds maintainer scripts: $scripts"

# lintian: no error, no warning, and no note of a missing hardening (the informational notes are
# shown). Only an optimised build is hardened; a sanitizer build's package is for trying out.
if command -v lintian >/dev/null; then
  suppress=()
  grep -qs '^CMAKE_BUILD_TYPE:STRING=\(Release\|RelWithDebInfo\|MinSizeRel\)$' "$build/CMakeCache.txt" &&
    ! grep -qs '^SKYWARD_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" ||
    suppress=(--suppress-tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro)
  said=$(lintian --display-info "${suppress[@]}" "$deb" 2>&1 || true)
  [[ -n $said ]] && echo "$said"
  grep -E '^[EW]: |^I: .*hardening' <<<"$said" && fail "lintian finds fault with the package"
else
  echo "deb_test: lintian not installed: not run (apt-get install lintian)"
fi

# The AppStream entry, as installed, and its release is this version.
if command -v appstreamcli >/dev/null; then
  meta=$scratch/metainfo
  mkdir -p "$meta"
  dpkg-deb -x "$deb" "$meta"
  entry=$meta/usr/share/metainfo/invalid.skyward.skyward.metainfo.xml
  appstreamcli validate --pedantic --no-net "$entry" || fail "appstreamcli finds fault with $entry"
  grep -q "<release version=\"$version\"" "$entry" || fail "the AppStream entry's release is not $version"
else
  echo "deb_test: appstreamcli not installed: not run (apt-get install appstream)"
fi
echo "deb_test: $(basename "$deb") holds the program and declares: $depends"
