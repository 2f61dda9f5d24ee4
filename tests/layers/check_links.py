#!/usr/bin/env python3
"""Every link between the repository's documents leads somewhere: each relative link of each
Markdown file git tracks names a file that exists and, with #anchor, a heading of that document;
and README.md's map links every guide (the Markdown files at the top and in docs/). Exits 1
naming each broken link and guide left out; --self-test runs the checker's own cases. Run by
CTest."""
import pathlib
import re
import subprocess
import sys
import tempfile

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"`[^`]*`")


def slug(heading):
    """The anchor a heading gets on the usual forges: lower case, punctuation dropped (but - and
    _), each space a hyphen."""
    text = heading.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(text):
    """The lines outside fenced code, each with its number."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchors(text):
    found, seen = set(), {}
    for _, line in prose_lines(text):
        m = HEADING.match(line)
        if m:
            base = slug(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    return found


def broken_links(root, files):
    found = []
    for file in files:
        rel = file.relative_to(root).as_posix()
        text = file.read_text(errors="replace")
        for number, line in prose_lines(text):
            for target in LINK.findall(INLINE_CODE.sub("", line)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # another site's address, mailto:
                path, _, anchor = target.partition("#")
                dest = (file.parent / path).resolve() if path else file
                if not dest.exists():
                    found.append(f"{rel}:{number}: {target}: no such file")
                elif anchor and dest.suffix == ".md" and anchor not in anchors(dest.read_text()):
                    found.append(f"{rel}:{number}: {target}: no heading '#{anchor}' in "
                                 f"{dest.relative_to(root).as_posix() if dest.is_relative_to(root) else dest}")
    return found


def unmapped(root, files):
    """The guides (the Markdown files at the top and in docs/) that README.md's map does not link."""
    readme = root / "README.md"
    if not readme.exists():
        return ["README.md: missing"]
    linked = set()
    for _, line in prose_lines(readme.read_text(errors="replace")):
        for target in LINK.findall(INLINE_CODE.sub("", line)):
            path = target.partition("#")[0]
            if path:
                linked.add((root / path).resolve())
    guides = [f for f in files if f.parent == root or f.parent == root / "docs"]
    return [f"README.md: the map of documents leaves out {f.relative_to(root).as_posix()}"
            for f in guides if f.resolve() not in linked and f != readme]


def documents(root):
    """The Markdown files git tracks (so that what tests write into the tree is not read), else
    every one below root."""
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--", "*.md"],
                                capture_output=True, check=True).stdout.decode()
        if (root / ".git").exists():
            return sorted(root / name for name in listed.split("\0") if name)
    except (OSError, subprocess.CalledProcessError):
        pass
    return sorted(f for f in root.rglob("*.md") if "node_modules" not in f.parts)


# A document of the case, and whether the checker should find a broken link in it.
CASES = [
    ("[the guide](docs/guide.md)", False),
    ("[the guide](docs/guide.md#how-to-play)", False),
    ("[the guide](docs/guide.md#one-game-skywardenv)", False),
    ("[the guide](docs/guide.md#how-to-play-1)", False),
    ("![a picture](docs/picture.png)", False),
    ("[elsewhere](https://example.invalid/x.md)", False),
    ("[this page](#the-top)", False),
    ("`[not a link](missing.md)` in code", False),
    ("```\n[not a link](missing.md)\n```", False),
    ("[gone](docs/missing.md)", True),
    ("[no such heading](docs/guide.md#how-to-win)", True),
    ("[no such heading here](#the-bottom)", True),
    ("![a missing picture](picture.png)", True),
]
# A map of documents, and whether a guide is left out of it.
MAP_CASES = [
    ("[the guide](docs/guide.md)", False),
    ("[the guide's heading](docs/guide.md#how-to-play)", False),
    ("`docs/guide.md`, named but not linked", True),
    ("no map", True),
]
GUIDE = "# Guide\n\n## How to play\n\n## One game: `skyward.Env`\n\n## How to play\n"


def self_test():
    failed = 0
    for text, broken in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "docs").mkdir()
            (root / "docs" / "guide.md").write_text(GUIDE)
            (root / "docs" / "picture.png").write_bytes(b"")
            (root / "README.md").write_text(f"# The top\n\n{text}\n")
            said = broken_links(root, [root / "README.md"]) + unmapped(root, [root / "README.md"])
            if bool(said) != broken:
                print(f"{text!r}: {'let through' if broken else 'refused: ' + '; '.join(said)}")
                failed += 1
    for text, left_out in MAP_CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "docs").mkdir()
            (root / "docs" / "guide.md").write_text(GUIDE)
            (root / "README.md").write_text(f"# The top\n\n{text}\n")
            said = unmapped(root, [root / "README.md", root / "docs" / "guide.md"])
            if bool(said) != left_out:
                print(f"map {text!r}: {'let through' if left_out else 'refused: ' + '; '.join(said)}")
                failed += 1
    cases = len(CASES) + len(MAP_CASES)
    print(f"{cases - failed} of {cases} cases as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files = documents(root)
    found = broken_links(root, files) + unmapped(root, files)
    for f in found:
        print(f)
    if found:
        return 1
    print(f"{len(files)} documents, every link leads somewhere, the README's map names every guide")
    return 0


if __name__ == "__main__":
    sys.exit(main())
