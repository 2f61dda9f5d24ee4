#!/usr/bin/env python3
"""Every behaviour QUIRKS.md lists names a test that exists, and the code carries the QUIRK: tag
at least once per entry. Run by CTest from the source folder."""
import pathlib
import re
import sys


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    entries = [e for e in (root / "QUIRKS.md").read_text().split("\n- ")[1:]]
    tests = set()
    for f in (root / "tests").rglob("*.cpp"):
        for suite, name in re.findall(r"^TEST(?:_F)?\((\w+), (\w+)\)", f.read_text(), re.M):
            tests.add(f"{suite}.{name}")
    failed = 0
    for e in entries:
        named = re.findall(r"`(\w+\.\w+)`", e.split("Test:")[-1]) if "Test:" in e else []
        if not named:
            print(f"no test named for: {e[:60]}")
            failed += 1
        for t in named:
            if t not in tests:
                print(f"{t}: no such test (named for: {e[:40]})")
                failed += 1
    tags = 0
    for folder in ("game", "app", "platform"):
        for f in (root / folder).rglob("*"):
            if f.suffix in (".cpp", ".h"):
                tags += f.read_text().count("QUIRK:")
    if tags < len(entries):
        print(f"{len(entries)} entries but only {tags} places tagged QUIRK:")
        failed += 1
    print(f"{len(entries)} behaviours kept on purpose, {tags} places tagged")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
