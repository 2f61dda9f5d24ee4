#!/usr/bin/env python3
"""Who stands on whom: every project include ("dir/file.h") of every source file against the table
of what each folder may include, and HACKING.md's table of the folders against the same table.
Exits 1 naming each include from a layer above and each row of HACKING.md that differs; run by
CTest."""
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


# HACKING.md's table of the folders: a row for each folder, lowest first, whose last column names
# what it may include, as "—" (nothing), "every folder above" (each folder of a row above that is
# one of MAY_INCLUDE's) or `folder/` names separated by commas.
TABLE_HEAD = re.compile(r"^\|\s*Folder\s*\|.*\|\s*May include from\s*\|\s*$")
FOLDER_NAME = re.compile(r"`([^`]+?)/?`")


def read_table(text):
    """The table's rows as (line number, folders, what they may include or None when the cell
    cannot be read, the cell), or None when the document has no such table."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines) if TABLE_HEAD.match(line.strip())), None)
    if start is None:
        return None
    rows = []
    for number, line in enumerate(lines[start + 2:], start + 3):
        line = line.strip()
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        folders = FOLDER_NAME.findall(cells[0])
        allowed = cells[-1]
        if allowed == "—":
            rows.append((number, folders, [], allowed))
        elif allowed == "every folder above":
            rows.append((number, folders, "above", allowed))
        else:
            names = FOLDER_NAME.findall(allowed)
            if FOLDER_NAME.sub("", allowed).replace(",", "").strip() or not names:
                names = None
            rows.append((number, folders, names, allowed))
    return rows


def table_differences(text, may_include=None, name="HACKING.md"):
    """Where the document's table of folders says other than may_include (MAY_INCLUDE)."""
    may_include = MAY_INCLUDE if may_include is None else may_include
    rows = read_table(text)
    if rows is None:
        return [f"{name}: no table of the folders (a row '| Folder | ... | May include from |')"]
    found, above, listed = [], [], set()
    for number, folders, allowed, cell in rows:
        if allowed is None:
            found.append(f"{name}:{number}: cannot read '{cell}': give '—', 'every folder above' "
                         "or `folder/` names separated by commas")
        if allowed == "above":
            allowed = [f for f in above if f in may_include]
        for folder in folders:
            listed.add(folder)
            if folder not in may_include:
                if allowed:
                    found.append(f"{name}:{number}: {folder}/ may include from "
                                 f"{', '.join(allowed)}, but the checker has no such layer")
                continue
            if allowed is not None and set(allowed) != set(may_include[folder]):
                more = sorted(set(allowed) - set(may_include[folder]))
                fewer = sorted(set(may_include[folder]) - set(allowed))
                said = "; ".join(part for part in (
                    f"it names {', '.join(more)} the checker refuses" if more else "",
                    f"it leaves out {', '.join(fewer)} the checker allows" if fewer else "") if part)
                found.append(f"{name}:{number}: {folder}/: {said}")
        above += folders
    for folder in may_include:
        if folder not in listed:
            found.append(f"{name}: no row for {folder}/, a layer of the checker")
    return found


def unlisted_folders(root, text):
    """The folders of the repository (top level, and those of hosts/) that the table has no row
    for."""
    rows = read_table(text) or []
    listed = {folder for _, folders, _, _ in rows for folder in folders}
    folders = set()
    try:
        tracked = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True,
                                 check=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        tracked = []  # not a clone: the folders are not known
    for name in tracked if (root / ".git").exists() else []:
        parts = pathlib.PurePosixPath(name).parts
        if len(parts) > 1:
            folders.add("/".join(parts[:2]) if parts[0] == "hosts" and len(parts) > 2 else parts[0])
    return [f"HACKING.md: no row for the folder {folder}/" for folder in sorted(folders - listed)
            if folder not in ("hosts", ".github")]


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


# Tables of folders against a small table of layers, and what the check should say of each.
SMALL_LAYERS = {"platform": [], "game": ["platform"], "tests": ["platform", "game"]}
SMALL_TABLE = """
| Folder | What it holds | May include from |
|---|---|---|
| `platform/` | the machine | — |
| `game/` | the game | `platform/` |
| `tests/` | the tests | every folder above |
| `docs/` | the guides | — |
"""
TABLE_CASES = [
    ("the table as the layers are", SMALL_TABLE, []),
    ("a folder left out", SMALL_TABLE.replace("| `game/` | the game | `platform/` |\n", ""),
     ["tests/: it leaves out game", "no row for game/"]),
    ("an include the checker refuses", SMALL_TABLE.replace("| — |\n| `game/`", "| `game/` |\n| `game/`"),
     ["platform/: it names game"]),
    ("an include the checker allows left out",
     SMALL_TABLE.replace("| `game/` | the game | `platform/` |", "| `game/` | the game | — |"),
     ["game/: it leaves out platform"]),
    ("a layer the checker does not know",
     SMALL_TABLE.replace("| `docs/` | the guides | — |", "| `docs/` | the guides | `game/` |"),
     ["docs/ may include from game"]),
    ("a cell of prose", SMALL_TABLE.replace("| `platform/` |\n| `tests/`", "| as `platform/` |\n| `tests/`"),
     ["cannot read 'as `platform/`'"]),
    ("no table", "# Hacking\n", ["no table of the folders"]),
]


def self_test():
    import tempfile
    failed = 0
    for what, text, expected in TABLE_CASES:
        said = table_differences(text, SMALL_LAYERS)
        if len(said) != len(expected) or not all(e in s for e, s in zip(expected, said)):
            print(f"table with {what}: said {said}, not {expected}")
            failed += 1
    for file, target, allowed in SELF_TEST:
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / file
            path.parent.mkdir(parents=True)
            path.write_text(f'// a case\n#include "{target}"\n')
            if bool(violations(pathlib.Path(tmp))) == allowed:
                print(f"{file} including {target}: {'refused' if allowed else 'let through'}")
                failed += 1
    cases = len(SELF_TEST) + len(TABLE_CASES)
    print(f"{cases - failed} of {cases} cases as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = violations(root)
    try:
        hacking = (root / "HACKING.md").read_text()
        found += table_differences(hacking) + unlisted_folders(root, hacking)
    except OSError as e:
        found.append(f"HACKING.md: cannot be read ({e.strerror})")
    for v in found:
        print(v)
    if found:
        return 1
    print("no include from a layer above; HACKING.md's table says the same")
    return 0


if __name__ == "__main__":
    sys.exit(main())
