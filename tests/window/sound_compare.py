#!/usr/bin/python3
"""Compares what a sound device played (raw 16-bit mono samples, captured) with the game's own WAV.

The capture is cut into windows of 100 ms; each is found in the WAV by cross-correlation near where
the last one was, which gives the delay of the capture over the game. A silence in the capture
where the WAV sounds at that delay is a gap. Prints the gaps, the delay over the game and its
steps, and the share of samples equal at the delay; exits 1 when there is a gap or the delay moves
by more than a millisecond (with --report it exits 0 all the same).
Usage: sound_compare.py game.wav capture.raw [--report]
"""
import struct
import sys

import numpy as np

RATE = 48000
QUIET = 64  # at most this far from 0 is silence
SHORTEST_GAP = 16  # samples: a square wave of any pitch heard never rests this long
WINDOW = RATE // 10
SEARCH = RATE // 10  # a window is looked for this far around the last one's delay
TOLERANCE = RATE // 1000  # the delay may move by a millisecond in all


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    at, fmt = 12, None
    while at + 8 <= len(data):
        tag, size = data[at : at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8 : at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHI", body)
        elif tag == b"data":
            if fmt is None or fmt[:3] != (1, 1, RATE):
                sys.exit(f"{path}: not 16-bit mono PCM at {RATE} Hz")
            return np.frombuffer(body[: len(body) // 2 * 2], "<i2").astype(np.float64)
        at += 8 + size + (size & 1)
    sys.exit(f"{path}: no samples")


def correlate(a, b):
    """c[k] = sum a[i + k] b[i] for k in 0 .. len(a) - len(b)."""
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), n)
    return c[: len(a) - len(b) + 1]


def silent_runs(s, shortest):
    """Runs of silence at least `shortest` long, as (first, end) pairs."""
    quiet = np.concatenate(([0], (np.abs(s) <= QUIET).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(quiet))
    runs = edges.reshape(-1, 2)
    return [(a, b) for a, b in runs if b - a >= shortest]


def ms(n):
    return n * 1000.0 / RATE


def locate(wav, win, around):
    """The delay d (capture sample = WAV sample + d) of a capture window starting at capture sample
    `start`, looked for within SEARCH of `around`; None when it is found nowhere clearly."""
    start, piece = win
    lo = max(0, start - around - SEARCH)
    hi = min(len(wav), start - around + SEARCH + len(piece))
    if hi - lo < len(piece):
        return None
    seg = wav[lo:hi]
    c = correlate(seg, piece)
    energy = np.sqrt(np.convolve(seg * seg, np.ones(len(piece)), "valid") * np.dot(piece, piece))
    score = np.where(energy > 0, c / np.maximum(energy, 1), 0)
    best = score.max()
    if best < 0.9:
        return None
    # A steady tone matches at every period: the candidate nearest the last delay.
    candidates = np.flatnonzero(score >= best - 0.01)
    delays = start - (lo + candidates)
    return int(delays[np.argmin(np.abs(delays - around))])


def main():
    args = [a for a in sys.argv[1:] if a != "--report"]
    report = "--report" in sys.argv[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    wav = read_wav(args[0])
    cap = np.fromfile(args[1], "<i2").astype(np.float64)
    loud_wav, loud_cap = np.flatnonzero(np.abs(wav) > QUIET), np.flatnonzero(np.abs(cap) > QUIET)
    if len(loud_wav) == 0 or len(loud_cap) == 0:
        sys.exit("no sound in the game's WAV or in the capture")

    # The first second of sound found anywhere in the WAV.
    first = loud_cap[0]
    piece = cap[first : first + RATE]
    c = correlate(wav, piece)
    delay = int(first - np.argmax(c))

    # Every window that sounds, found near the last delay.
    delays = []  # (capture sample, delay)
    for start in range(first, len(cap) - WINDOW, WINDOW):
        piece = cap[start : start + WINDOW]
        if np.count_nonzero(np.abs(piece) > QUIET) < WINDOW // 4:
            continue
        d = locate(wav, (start, piece), delay)
        if d is not None:
            delay = d
            delays.append((start, d))
    if not delays:
        sys.exit("the capture matches the WAV nowhere")

    def delay_at(c_):
        i = np.searchsorted([s for s, _ in delays], c_, side="right") - 1
        return delays[max(0, i)][1]

    # A silence of the capture where the WAV sounds throughout is a gap.
    wav_quiet = np.abs(wav) <= QUIET
    gaps = []
    for a, b in silent_runs(cap, SHORTEST_GAP):
        d = delay_at(a)
        wa, wb = a - d, b - d
        if wa < 0 or wb > len(wav) or b >= len(cap):
            continue
        if np.count_nonzero(wav_quiet[wa:wb]) * 2 < wb - wa:
            gaps.append((wa, b - a))

    equal = total = 0
    for (s, d), (e, _) in zip(delays, delays[1:] + [(min(len(cap), len(wav) + delays[-1][1]), 0)]):
        e = min(e, len(wav) + d)
        if e > s and s - d >= 0:
            total += e - s
            equal += int(np.count_nonzero(cap[s:e] == wav[s - d : e - d]))

    values = [d for _, d in delays]
    steps = [(s - d, d - p) for (s, d), (_, p) in zip(delays[1:], delays) if d != p]
    span = (delays[-1][0] - delays[0][0]) / RATE
    print(f"windows of sound located: {len(delays)} over {span:.1f} s")
    print(f"gaps: {len(gaps)}" + "".join(
        f"\n  {n} samples ({ms(n):.2f} ms) at {a / RATE:.3f} s of the game" for a, n in gaps[:20]))
    print(f"delay: {ms(values[0]):.2f} ms at the first window, {ms(values[-1]):.2f} ms at the last; "
          f"from {ms(min(values)):.2f} to {ms(max(values)):.2f} ms; {len(steps)} changes"
          + "".join(f"\n  {ms(st):+.2f} ms at {at / RATE:.3f} s of the game" for at, st in steps[:20]))
    if total:
        print(f"equal samples at the delay: {equal} of {total} ({100.0 * equal / total:.3f}%)")
    bad = gaps or max(values) - min(values) > TOLERANCE
    if bad and not report:
        sys.exit(1)


if __name__ == "__main__":
    main()
