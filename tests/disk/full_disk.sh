#!/usr/bin/env bash
# A small file system of its own (a 4 MiB tmpfs): a WAV that cannot fit is refused before the run,
# one that fits is written whole, and a disk that fills part-way ends the run at once naming the
# file and the reason, leaving nothing. A file-size limit (ulimit -f) fails a write the same way.
# With the unit tests' program as well, its tests of a file system that fills run there too.
# Usage: full_disk.sh path/to/skyward [path/to/skyward_tests]. Exits 77 (skipped) unless root
# (mounting needs it).
set -euo pipefail
skyward=$(realpath "$1")
unit=${2:+$(realpath "$2")}
if [[ $(id -u) != 0 ]]; then
  echo "full_disk: mounting a tmpfs needs root; skipped"
  exit 77
fi
work=$(mktemp -d)
small="$work/small"
mkdir "$small"
if ! mount -t tmpfs -o size=4m tmpfs "$small" 2>/dev/null; then
  rmdir "$small" "$work"
  echo "full_disk: cannot mount a tmpfs here; skipped"
  exit 77
fi
trap 'umount "$small"; rm -rf "$work"' EXIT
fail() {
  echo "full_disk: $*" >&2
  exit 1
}
left() { find "$small" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '; }
printf '3000 "3" Enter\n5000 4\n6000 Space\n7000 Left Esc\n' >"$work/keys.txt"

# A minute of sound is 5.8 MB: refused before the run, exit 2, the file and both sizes named.
code=0
"$skyward" --headless --input "$work/keys.txt" --run-for 60000 --audio "$small/a.wav" \
  2>"$work/err" || code=$?
((code == 2)) || fail "a WAV too large exited $code: $(cat "$work/err")"
grep -q "small/a.wav: 5.8 MB is needed (5763072 bytes, the sound of up to 60000 ms), but its file system has 4.2 MB (4194304 bytes) free" "$work/err" ||
  fail "the refusal said: $(cat "$work/err")"
[[ -z $(left) ]] || fail "left after the refusal: $(left)"

# Half a minute fits: written whole.
"$skyward" --headless --input "$work/keys.txt" --run-for 30000 --audio "$small/a.wav" \
  --events "$small/e.jsonl" 2>"$work/err" || fail "half a minute failed: $(cat "$work/err")"
(($(stat -c %s "$small/a.wav") == 2880044)) || fail "the WAV holds $(stat -c %s "$small/a.wav") bytes"
rm -f "$small"/*

# A disk filled by someone else: the first line of the event log fails, the run ends there.
dd if=/dev/zero of="$small/filler" bs=64k 2>/dev/null || true
code=0
"$skyward" --headless --input "$work/keys.txt" --run-for 36000000 --events "$small/e.jsonl" \
  --screenshot "$small/shot.png" 2>"$work/err" || code=$?
((code == 1)) || fail "a full disk exited $code: $(cat "$work/err")"
[[ $(cat "$work/err") == "skyward: $small/e.jsonl: cannot write the event log: No space left on device" ]] ||
  fail "a full disk said: $(cat "$work/err")"
[[ $(left) == "filler " ]] || fail "left on a full disk: $(left)"
rm -f "$small/filler"

# Room for the snapshots by the count before the run (a block each) and hardly more: the disk
# fills part-way, the write that fails is named as the user would name it and ends the run; the
# pictures before it stay, nothing else does.
dd if=/dev/zero of="$small/filler" bs=4k count=$((4 * 256 - 20)) 2>/dev/null
code=0
"$skyward" --headless --input "$work/keys.txt" --run-for 20000 --snapshot-every 1000 \
  --snapshot-dir "$small/snaps" --screenshot "$small/shot.png" 2>"$work/err" || code=$?
((code == 1)) || fail "snapshots on a filling disk exited $code: $(cat "$work/err")"
grep -Eq "^skyward: $small/(snaps/t000[0-9]{5}|shot)\.png: cannot write PNG: No space left on device$" "$work/err" ||
  fail "a picture that failed said: $(cat "$work/err")"
left | grep -q 'partial' && fail "temporary files left: $(left)"
left | grep -q 'shot.png' && fail "the screenshot was put in place: $(left)"
# The pictures before the one that failed, and none after it, whichever thread met the failure.
n=0
for picture in $(find "$small/snaps" -mindepth 1 -printf '%P\n' | sort); do
  n=$((n + 1))
  [[ $picture == $(printf 't%08d.png' $((n * 1000))) ]] || fail "a gap in the pictures: $(left)"
done
rm -rf "${small:?}"/*

# A file-size limit: the WAV's write fails part-way with the system's reason.
code=0
(
  ulimit -f 500
  "$skyward" --headless --input "$work/keys.txt" --run-for 30000 --audio "$small/a.wav" \
    --screenshot "$small/shot.png"
) 2>"$work/err" || code=$?
((code == 1)) || fail "a file-size limit exited $code: $(cat "$work/err")"
[[ $(cat "$work/err") == "skyward: $small/a.wav: cannot write the sound: File too large" ]] ||
  fail "a file-size limit said: $(cat "$work/err")"
[[ -z $(left) ]] || fail "left after the file-size limit: $(left)"

# The WAV writer itself, with no check of the room before the run: the disk fills part-way.
if [[ -n $unit ]]; then
  SKYWARD_SMALL_TMPFS=$small "$unit" --gtest_filter='WavWriter.AFileSystemThatFills*' \
    >"$work/err" 2>&1 || fail "the WAV writer on a filling disk: $(cat "$work/err")"
  grep -q '\[  PASSED  \] 1 test' "$work/err" || fail "the WAV writer's test did not run: $(cat "$work/err")"
  [[ -z $(left) ]] || fail "left after the WAV writer's test: $(left)"
fi
echo "full_disk: refused before the run, or ended at the failing write, with nothing left"
