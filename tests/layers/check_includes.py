#!/usr/bin/env python3
"""Who stands on whom: every project include ("dir/file.h") of every source file against the table
of what each folder may include. Exits 1 naming each include from a layer above; run by CTest."""
import pathlib
import re
import subprocess
import sys

# Each folder (the longest prefix of a file's path wins) and the folders it may include from. A
# folder always may include its own files. Below first: platform/ is the machine game/ and app/
# stand on (screen, drawing, text, sound, keys, clock, random, the Host they are served through);
# io/ holds the files and their formats; hosts/ serve the machine headless, live, in a window and
# in a page; runner/, window/, web/, agent/ and python/ start and drive the program; testing/
# holds the fixtures that tests/, fuzz/ and bench/ share; tests/, fuzz/, bench/ and tools/ stand
# on everything but one another.
CORE = ["platform"]
FILES = CORE + ["io"]
LIVE = FILES + ["hosts/live"]
BELOW_TESTING = ["platform", "io", "hosts/headless", "hosts/live", "hosts/sdl", "hosts/web",
                 "game", "app", "runner", "window", "web", "agent", "python"]
BELOW_TESTS = BELOW_TESTING + ["testing"]
MAY_INCLUDE = {
    "platform": [],
    "io": CORE,
    "hosts/headless": FILES,
    "hosts/live": FILES,
    "hosts/sdl": LIVE,
    "hosts/web": LIVE,
    "game": CORE,
    "app": CORE + ["game"],
    "runner": FILES + ["hosts/headless", "hosts/live", "hosts/sdl", "game", "app", "window"],
    "window": LIVE + ["hosts/sdl"],
    "web": LIVE + ["hosts/headless", "hosts/web", "game", "app"],
    "agent": FILES + ["hosts/headless", "game", "app"],
    "python": FILES + ["hosts/headless", "hosts/live", "hosts/sdl", "game", "app", "agent"],
    "testing": BELOW_TESTING,
    "tests": BELOW_TESTS,
    "fuzz": BELOW_TESTS,
    "bench": BELOW_TESTS,
    "tools": BELOW_TESTS,
    "packaging": BELOW_TESTS,
}
SOURCES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    """The folder of the table a file (or an included path) belongs to, or None."""
    parts = pathlib.PurePosixPath(path).parts
    for n in (2, 1):
        key = "/".join(parts[:n])
        if len(parts) > n and key in MAY_INCLUDE:
            return key
    return None


def sources_of(root):
    """The files to check: those git tracks in a clone (so that what other tests write into the tree
    while this one runs is not read), else every file below root."""
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--", *(f"*{s}" for s in SOURCES)],
                                capture_output=True, check=True).stdout.decode()
        if (root / ".git").exists():
            return sorted(root / name for name in listed.split("\0") if name)
    except (OSError, subprocess.CalledProcessError):
        pass
    return sorted(root.rglob("*"))


def violations(root):
    found = []
    for file in sources_of(root):
        rel = file.relative_to(root).as_posix()
        if file.suffix not in SOURCES or not file.is_file():
            continue
        if rel.startswith(("build", ".")) or "/node_modules/" in rel:
            continue
        layer = layer_of(rel)
        if layer is None:
            found.append(f"{rel}: in no folder of the table")
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if "/" not in target:
                continue  # a header beside the file, or one of the build's own
            to = layer_of(target)
            if to is None:
                found.append(f"{rel}:{number}: includes {target}, in no folder of the table")
            elif to != layer and to not in MAY_INCLUDE[layer]:
                found.append(f"{rel}:{number}: {layer}/ includes {target} from {to}/, above it")
    return found


# The checker's own cases: a file, what it includes, and whether that is allowed.
SELF_TEST = [
    ("game/a.cpp", "platform/screen.h", True),
    ("game/a.cpp", "app/entry.h", False),
    ("game/a.cpp", "io/wav.h", False),
    ("app/a.cpp", "game/game.h", True),
    ("app/a.cpp", "hosts/headless/host.h", False),
    ("app/a.cpp", "runner/options.h", False),
    ("platform/a.cpp", "hosts/live/live_host.h", False),
    ("platform/a.cpp", "io/shown_text.h", False),
    ("io/a.cpp", "platform/render.h", True),
    ("io/a.cpp", "hosts/headless/snapshots.h", False),
    ("hosts/headless/a.cpp", "io/output_file.h", True),
    ("hosts/live/a.cpp", "hosts/sdl/window.h", False),
    ("hosts/sdl/a.cpp", "hosts/live/live_host.h", True),
    ("hosts/web/a.h", "app/entry.h", False),
    ("window/a.cpp", "runner/window_loader.h", False),
    ("web/a.cpp", "app/entry.h", True),
    ("agent/a.cpp", "hosts/headless/script.h", True),
    ("testing/a.h", "platform/screen.h", True),
    ("testing/a.h", "tests/files.h", False),
    ("fuzz/a.cpp", "testing/draw_fixture.h", True),
    ("fuzz/a.cpp", "tests/platform/fixture.h", False),
    ("tests/a.cpp", "fuzz/x.h", False),
    ("tests/a.cpp", "agent/batch.h", True),
    ("elsewhere/a.cpp", "platform/screen.h", False),
]


def self_test():
    import tempfile
    failed = 0
    for file, target, allowed in SELF_TEST:
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / file
            path.parent.mkdir(parents=True)
            path.write_text(f'// a case\n#include "{target}"\n')
            if bool(violations(pathlib.Path(tmp))) == allowed:
                print(f"{file} including {target}: {'refused' if allowed else 'let through'}")
                failed += 1
    print(f"{len(SELF_TEST) - failed} of {len(SELF_TEST)} cases as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = violations(root)
    for v in found:
        print(v)
    if found:
        return 1
    print("no include from a layer above")
    return 0


if __name__ == "__main__":
    sys.exit(main())
