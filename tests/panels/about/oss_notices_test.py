#!/usr/bin/env python3
"""Checks the generated open-source notices against the program.

Every shared library the program needs (the ELF NEEDED entries of the
executable, traced to their Debian packages), every font, header-only
library and library loaded at run time listed for it, has a section naming
its package; and every section
has the form "== <id> ==", empty line, "Used by:", "  <package> <version>"
lines, empty line, licence text.

usage: oss_notices_test.py <program> <notices text> <items list>
"""

import os
import re
import subprocess
import sys

LIBRARY_DIRS = ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib")


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def needed_libraries(program):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run(["readelf", "-d", program]))


def package_of(path):
    candidates = [path]
    if path.startswith("/usr/lib/"):
        candidates.append("/lib/" + path[len("/usr/lib/"):])
    elif path.startswith("/lib/"):
        candidates.append("/usr/lib/" + path[len("/lib/"):])
    for candidate in candidates:
        result = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        for line in result.stdout.splitlines():
            name, _, owned = line.partition(": ")
            if owned.strip() == candidate:
                return name.split(":")[0]
    return None


def parse_sections(text):
    """{package: licence id}; fails on a section not in the expected form."""
    users = {}
    heading = re.compile(r"^== (\S(?:.*\S)?) ==$")
    lines = text.split("\n")
    starts = [i for i, line in enumerate(lines) if heading.match(line)]
    assert starts and starts[0] == 0, "the text must open with a section heading"
    for start in starts:
        licence = heading.match(lines[start]).group(1)
        assert lines[start + 1] == "", f"line {start + 2}: empty line expected"
        assert lines[start + 2] == "Used by:", f"line {start + 3}: 'Used by:' expected"
        i = start + 3
        while lines[i] != "":
            m = re.match(r"^  (\S+) (\S+)$", lines[i])
            assert m, f"line {i + 1}: '  <package> <version>' expected, got {lines[i]!r}"
            users[m.group(1)] = licence
            i += 1
        assert i > start + 3, f"section at line {start + 1} names no package"
        assert lines[i + 1].strip(), f"section at line {start + 1} has no licence text"
    return users


def check_condensed(text):
    """Packages that share a copyright text share its section, and file lists
    of machine-readable copyright files are left out (Boost's alone would
    add two megabytes of file names)."""
    bodies = re.split(r"^== .* ==\n\nUsed by:\n(?:  .*\n)+", text, flags=re.MULTILINE)[1:]
    assert len(bodies) == len(set(bodies)), "two sections hold the same licence text"
    machine_readable = [body for body in bodies if body.startswith("\nFormat:")]
    assert machine_readable, "no machine-readable copyright file among the notices"
    listed = [line for body in machine_readable for line in body.split("\n") if line.startswith("Files:")]
    assert not listed, f"file lists left in the notices: {listed[:3]}"


def main():
    program, notices, items = sys.argv[1:4]
    with open(notices, encoding="utf-8") as f:
        text = f.read()
    check_condensed(text)
    users = parse_sections(text)

    missing = []
    for soname in needed_libraries(program):
        # A sanitized build's own runtimes come with the compiler used for
        # testing, never with the program.
        if re.match(r"lib(asan|ubsan|tsan|lsan)\.so", soname):
            continue
        path = next((os.path.join(d, soname) for d in LIBRARY_DIRS if os.path.exists(os.path.join(d, soname))), None)
        assert path, f"{soname} is not installed"
        package = package_of(os.path.realpath(path))
        assert package, f"no package owns {soname}"
        if package not in users:
            missing.append(f"{soname} ({package})")
    with open(items, encoding="utf-8") as f:
        for line in f:
            kind, _, value = line.strip().partition(" ")
            if kind in ("font", "headers", "library"):
                package = package_of(os.path.realpath(value))
                if package not in users:
                    missing.append(f"{value} ({package})")
    if missing:
        sys.exit("no notice for: " + ", ".join(missing))
    print(f"{len(users)} packages with notices; every needed library has one")


if __name__ == "__main__":
    main()
