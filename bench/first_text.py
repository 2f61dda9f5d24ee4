#!/usr/bin/env python3
"""Writes cmake/first-text.ld: the functions a run of the program calls, laid out first in its text.

A process's first touch of a page of the program's code is a page fault, and the kernel maps the
pages around it with it; the code a run calls, spread over the whole text, costs a fault for
nearly every 64 KiB of it. Gathered at the front, it costs a few. The list comes from what
callgrind sees the program (built with -ffunction-sections, as the default preset builds it) run:
the undefended game, --version and --help. A name the program no longer has is passed over by the
linker; a function not listed stays where it was. Run it again when the start-up or the game's
course changes much:

    bench/first_text.py build/skyward > cmake/first-text.ld

Valgrind reads a program's symbols in its .text only, and names the code gathered here "???"; to
profile the program by function with it, configure with -DSKYWARD_FIRST_TEXT=OFF.
"""
import os
import re
import subprocess
import sys
import tempfile

UNDEFENDED = '0 "0" Enter\n60000 "5"\n61000 Space\n'


def called(program, args, workdir):
    """The mangled names of the functions of the program that a run with these arguments calls."""
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                    f"--callgrind-out-file={out}", program, *args],
                   cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    objects, functions, names, current = {}, {}, [], None
    with open(out, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            kind, key, name = m.groups()
            table = objects if kind.endswith("ob") else functions
            if name:
                table[key] = name
            if kind == "ob":
                current = objects[key]
            # Callgrind names the object of code outside the program's .text "???": the code
            # already gathered by this list.
            elif kind == "fn" and current in (program, "???"):
                names.append(re.sub(r"'\d+$", "", functions[key]))  # a recursion's depth
    if "main" not in names:
        sys.exit(f"first_text.py: callgrind saw no run of {program} {' '.join(args)}")
    return names


def sections(name):
    """The input sections a function's code may be in: its own, and its twin constructor's or
    destructor's (the compiler keeps one body for both under one of the names)."""
    cold = name.endswith(".cold")
    base = name[: -len(".cold")] if cold else name
    bodies = [base]
    for one, other in (("C1", "C2"), ("C2", "C1"), ("D1", "D2"), ("D2", "D1")):
        if re.search(one + "[EI]", base):
            bodies.append(re.sub(one + "([EI])", other + r"\1", base, count=1))
    prefix = ".text.unlikely." if cold else ".text."
    return [prefix + b for b in bodies]


def main():
    program = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/skyward")
    with tempfile.TemporaryDirectory() as workdir:
        with open(os.path.join(workdir, "undefended.txt"), "w", encoding="utf-8") as f:
            f.write(UNDEFENDED)
        runs = [["--headless", "--input", "undefended.txt", "--run-for", "81900",
                 "--events", "e.jsonl"], ["--version"], ["--help"]]
        listed = []
        for args in runs:
            for name in called(program, args, workdir):
                if name.startswith("0x") or "(" in name:
                    continue
                for section in sections(name):
                    if section not in listed:
                        listed.append(section)
    print("/* The functions a run calls, first in the text: written by bench/first_text.py. */")
    print("SECTIONS\n{\n  .text.first : {")
    # The start of a program, the initialisers of its statics (every one runs), and the unwinder,
    # which ends every headless run (the clock's deadline unwinds the program).
    print("    *crt1.o(.text .text.*)")
    print("    *crtbeginS.o(.text .text.*)")
    print("    *(.text.startup .text.startup.*)")
    print("    *libgcc_eh.a:*(.text .text.*)")
    for section in listed:
        print(f"    *({section})")
    print("  }\n}\nINSERT BEFORE .text;")


if __name__ == "__main__":
    main()
