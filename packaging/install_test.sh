#!/usr/bin/env bash
# Installs a build into a staging folder as a package would (prefix /usr) and checks what lands
# where: the program runs, the manual page names every option, the desktop entry finds the
# program and the icon.
# Usage: install_test.sh BUILD_DIR STAGING_DIR
set -euo pipefail
build=$1
stage=$2

fail() {
  echo "install_test: $*" >&2
  exit 1
}

rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

expected=(
  usr/games/skyward
  usr/lib/games/skyward/skyward-window.so
  usr/share/applications/skyward.desktop
  usr/share/doc/skyward/changelog.gz
  usr/share/doc/skyward/copyright
  usr/share/icons/hicolor/256x256/apps/skyward.png
  usr/share/man/man6/skyward.6.gz
  usr/share/metainfo/invalid.skyward.skyward.metainfo.xml
  usr/share/skyward/alt-8x8.psf.gz
)
installed=$(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [[ $installed != "$wanted" ]]; then
  diff <(echo "$wanted") <(echo "$installed") >&2 || true
  fail "the installed files are not the expected ones (< expected, > installed)"
fi

program=$stage/usr/games/skyward
[[ -x $program ]] || fail "usr/games/skyward is not executable"
version=$("$program" --version) || fail "the installed program does not run"
[[ $version =~ ^skyward\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says \"$version\""

# The installed program finds its window module from its own folder, wherever the prefix is: with
# no display it gets as far as the window's own complaint.
window=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --run-for 1 2>&1 </dev/null) || true
[[ $window != *"cannot load the window back end"* ]] ||
  fail "the installed program does not find its window module: $window"

# An optimised build installs its programs stripped, as the package holds them.
if grep -qs '^CMAKE_BUILD_TYPE:STRING=\(Release\|RelWithDebInfo\|MinSizeRel\)$' "$build/CMakeCache.txt"; then
  for f in usr/games/skyward usr/lib/games/skyward/skyward-window.so; do
    [[ $(file -b "$stage/$f") == *", stripped"* ]] || fail "$f is not stripped: $(file -b "$stage/$f")"
  done
fi

# The installed program shows the font installed with it, whatever console-data holds: a
# screenshot with a font of its own is the one the build's program takes with console-data's.
"$program" --headless --run-for 3000 --screenshot "$stage/own.png" ||
  fail "the installed program does not run headless"
font=$(sed -n 's/^SKYWARD_FONT_SOURCE:FILEPATH=//p' "$build/CMakeCache.txt")
"$build/skyward" --headless --run-for 3000 --font "$font" --screenshot "$stage/shared.png"
cmp -s "$stage/own.png" "$stage/shared.png" || fail "the installed program shows another font"
# Without it, console-data's is taken; a font missing there names the package that brings it.
mv "$stage/usr/share/skyward/alt-8x8.psf.gz" "$stage/hidden.psf.gz"
"$program" --headless --run-for 3000 --screenshot "$stage/own.png" ||
  fail "without its own font the installed program does not take console-data's"
missing=$("$program" --headless --run-for 1 --font /usr/share/consolefonts/none.psf.gz 2>&1) &&
  fail "a missing font was taken"
[[ $missing == *"package console-data"* ]] || fail "a missing font names no package: $missing"
mv "$stage/hidden.psf.gz" "$stage/usr/share/skyward/alt-8x8.psf.gz"
rm "$stage/own.png" "$stage/shared.png"

# The manual page: a section 6 page that documents every option the program takes.
page=$(gzip -dc "$stage/usr/share/man/man6/skyward.6.gz") || fail "the manual page is no gzip file"
grep -q '^\.TH SKYWARD 6 [0-9-]* "'"$version"'" ' <<<"$page" ||
  fail "the manual page's .TH line does not name section 6 and \"$version\""
options=$("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[[ -n $options ]] || fail "--help lists no options"
for option in $options; do
  grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page does not document $option"
done

# The desktop entry starts the installed program by name and shows the installed icon.
entry=$stage/usr/share/applications/skyward.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ -n $exec_line ]] || fail "the desktop entry has no Exec line"
[[ -x $stage/usr/games/${exec_line%% *} ]] || fail "Exec=$exec_line is not the installed program"
icon=$(sed -n 's/^Icon=//p' "$entry")
[[ -f $stage/usr/share/icons/hicolor/256x256/apps/$icon.png ]] ||
  fail "Icon=$icon is not the installed icon"

# The icon is a PNG image of 256 by 256 pixels: signature, then the IHDR chunk's width and height.
header=$(od -An -tx1 -N24 "$stage/usr/share/icons/hicolor/256x256/apps/skyward.png" | tr -d ' \n')
[[ $header == 89504e470d0a1a0a0000000d49484452* ]] || fail "the icon is not a PNG image"
[[ ${header:32:16} == 0000010000000100 ]] || fail "the icon is not 256 by 256 pixels"

# The changelog's newest entry is this version.
top=$(gzip -dc "$stage/usr/share/doc/skyward/changelog.gz" | head -1)
[[ $top == "skyward (${version#skyward }) "* ]] ||
  fail "the changelog begins \"$top\", not with the entry of ${version#skyward }"

grep -q '^License: Expat' "$stage/usr/share/doc/skyward/copyright" ||
  fail "the copyright file names no licence"
echo "install_test: ${#expected[@]} files installed and checked"
