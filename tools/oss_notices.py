#!/usr/bin/env python3
"""Writes the open-source notices text from the Debian copyright files.

Input: the program's link line, read from the build.ninja that CMake
generated (absolute library paths and -l names; the project's own static
libraries are skipped), and a list file with one item a line, each one of
  library <path>   a library the program links (shared, static or a linker
                   script); shared ones are followed to the runtime file
                   that their SONAME names, so the notice names the package
                   the program loads, not the development package;
  headers <path>   a header-only library's header folder or file;
  font <path>      a font compiled into the program;
  compiler <name>  a library the compiler links by itself (stdc++, m, c...).
Every path is traced to the Debian package that owns it (dpkg -S); the
package's /usr/share/doc/<package>/copyright is its licence text. Packages
with the same licence text share a section:

  == <SPDX id> ==

  Used by:
    <package> <version>

  <licence text>

The SPDX id comes from the licence of the copyright file's "Files: *"
paragraph (machine-readable copyright files), mapped from Debian's short
names; a file that names none is headed "LicenseRef-<package>".
Standard library only.
"""

import argparse
import os
import re
import subprocess
import sys

DEBIAN_TO_SPDX = {
    "apache-2.0": "Apache-2.0",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "bsl-1.0": "BSL-1.0",
    "cc0-1.0": "CC0-1.0",
    "expat": "MIT",
    "mit": "MIT",
    "isc": "ISC",
    "mpl-2.0": "MPL-2.0",
    "zlib": "Zlib",
    "libpng-2.0": "libpng-2.0",
    "ofl-1.1": "OFL-1.1",
    "unicode-dfs-2016": "Unicode-DFS-2016",
    "unicode": "Unicode-3.0",
    "ijg": "IJG",
    "ftl": "FTL",
    "curl": "curl",
    "lgpl-2+": "LGPL-2.0-or-later",
    "lgpl-2": "LGPL-2.0-only",
    "lgpl-2.1+": "LGPL-2.1-or-later",
    "lgpl-2.1": "LGPL-2.1-only",
    "lgpl-3+": "LGPL-3.0-or-later",
    "lgpl-3": "LGPL-3.0-only",
    "gpl-2+": "GPL-2.0-or-later",
    "gpl-3+": "GPL-3.0-or-later",
    "gpl-3+ with gcc-runtime-library exception": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "mpl-2": "MPL-2.0",
    "gpl-2": "GPL-2.0-only",
    "zlib/libpng": "Zlib",
    "expat with embedded exception": "MIT",
}

MULTIARCH_DIRS = ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib")


def run(args):
    return subprocess.run(args, check=False, capture_output=True, text=True).stdout


def elf_soname(path):
    for line in run(["readelf", "-d", path]).splitlines():
        m = re.search(r"\(SONAME\)\s+Library soname: \[(.+)\]", line)
        if m:
            return m.group(1)
    return None


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def linker_script_members(path):
    """The libraries a linker script such as libc.so names; a bare name is
    looked for beside the script and in the system library folders."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    members = []
    for group in re.findall(r"(?:GROUP|INPUT)\s*\(([^)]*)\)", text):
        for item in re.sub(r"AS_NEEDED\s*\(", " ", group).split():
            if item.startswith("/"):
                members.append(item)
            elif not item.startswith("-"):
                folders = (os.path.dirname(path),) + MULTIARCH_DIRS
                members.extend(next(([os.path.join(d, item)] for d in folders
                                     if os.path.exists(os.path.join(d, item))), []))
    return members


def runtime_files(path):
    """The files whose packages stand for the library at `path`."""
    path = os.path.realpath(path)
    if path.endswith(".a") or not os.path.isfile(path):
        return [path]
    if not is_elf(path):
        return [f for member in linker_script_members(path) for f in runtime_files(member)]
    soname = elf_soname(path)
    if soname:
        candidate = os.path.join(os.path.dirname(path), soname)
        if os.path.exists(candidate):
            return [os.path.realpath(candidate)]
    return [path]


def owning_package(path):
    """The package that installed `path`; merged-/usr aliases are tried too."""
    candidates = [path]
    for a, b in (("/usr/lib/", "/lib/"), ("/lib/", "/usr/lib/")):
        if path.startswith(a):
            candidates.append(b + path[len(a):])
    for candidate in candidates:
        out = run(["dpkg", "-S", candidate])
        for line in out.splitlines():
            name, _, owned = line.partition(": ")
            if owned.strip() == candidate and "," not in name:
                return name.split(":")[0]
    return None


def package_version(package):
    return run(["dpkg-query", "-W", "-f=${Version}", package]).strip()


def copyright_text(package):
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.isfile(path):
        source = run(["dpkg-query", "-W", "-f=${source:Package}", package]).strip()
        path = f"/usr/share/doc/{source}/copyright"
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().rstrip("\n") + "\n"


def fields(paragraph):
    """The fields of a machine-readable copyright paragraph, in order:
    name -> (first line, continuation lines)."""
    out = {}
    name = None
    for line in paragraph.split("\n"):
        if line[:1] in (" ", "\t") and name:
            out[name][1].append(line)
            continue
        name, _, value = line.partition(":")
        out[name] = (value.strip(), [])
    return out


def condensed(text):
    """A machine-readable copyright file without its file lists: per licence,
    every distinct copyright line of the paragraphs under it, then the licence
    texts. Some files (Boost's) list every source file and run to megabytes
    while their notices are a few dozen kilobytes. Any other file is kept
    whole."""
    if not text.startswith("Format:"):
        return text
    paragraphs = [p for p in re.split(r"\n[ \t]*\n", text.strip("\n")) if p.strip()]
    header, rest = paragraphs[0], paragraphs[1:]
    holders = {}  # licence name -> ordered distinct copyright lines
    licence_texts = {}  # licence name -> its paragraph
    for paragraph in rest:
        f = fields(paragraph)
        licence = f.get("License", ("", []))
        if "Files" in f:
            first, more = f.get("Copyright", ("", []))
            lines = holders.setdefault(licence[0], {})
            for line in [first] + [m.strip() for m in more]:
                if line and line != ".":
                    lines.setdefault(line, None)
            if licence[1]:
                licence_texts.setdefault(licence[0], "License: " + licence[0] + "\n" + "\n".join(licence[1]))
        elif "License" in f:
            licence_texts.setdefault(licence[0], paragraph)
        else:
            licence_texts.setdefault(paragraph, paragraph)
    out = [header]
    for name, lines in holders.items():
        block = "\n ".join(lines) if lines else "(none given)"
        out.append(f"Copyright: {block}\nLicense: {name}")
    out.extend(licence_texts.values())
    return "\n\n".join(out) + "\n"


def spdx_id(package, text):
    """The SPDX id of the licence of the "Files: *" paragraph."""
    for paragraph in re.split(r"\n\s*\n", text):
        if not re.search(r"^Files:\s*\*\s*$", paragraph, re.MULTILINE):
            continue
        m = re.search(r"^License:\s*(.+)$", paragraph, re.MULTILINE)
        if not m:
            continue
        names = [n.strip() for n in re.split(r"\s+or\s+|\s+and\s+", m.group(1).strip(), flags=re.IGNORECASE)]
        ids = [DEBIAN_TO_SPDX.get(n.lower()) for n in names]
        if all(ids):
            return " OR ".join(ids) if " or " in m.group(1).lower() else " AND ".join(ids)
    return f"LicenseRef-{package}"


def compiler_library(compiler, name):
    for suffix in (".so", ".a"):
        found = run([compiler, f"-print-file-name=lib{name}{suffix}"]).strip()
        if os.path.isabs(found) and os.path.exists(found):
            return found
    return None


def traced_files(kind, value, compiler):
    if kind == "library":
        return runtime_files(value)
    if kind == "compiler":
        found = compiler_library(compiler, value)
        return runtime_files(found) if found else []
    if kind in ("headers", "font"):
        return [os.path.realpath(value)]
    raise ValueError(f"unknown item kind {kind}")


def link_line_items(ninja_file, program):
    """The library items of `program`'s link line in build.ninja."""
    with open(ninja_file, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"build ([^:]+): CXX_EXECUTABLE_LINKER", line)
        if not m or os.path.basename(m.group(1).split()[0]) != program:
            continue
        for variable in lines[i + 1:]:
            if not variable.startswith(" "):
                break
            name, _, value = variable.strip().partition(" = ")
            if name != "LINK_LIBRARIES":
                continue
            items = []
            for word in value.split():
                if word.startswith("/"):
                    items.append(("library", word))
                elif word.startswith("-l"):
                    items.append(("compiler", word[2:]))
            return items
    sys.exit(f"oss_notices: no link line for {program} in {ninja_file}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--items", required=True, help="the list file")
    parser.add_argument("--ninja", required=True, help="the build.ninja holding the program's link line")
    parser.add_argument("--program", required=True, help="the program's file name")
    parser.add_argument("--compiler", default="c++")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    items = link_line_items(args.ninja, args.program)
    with open(args.items, encoding="utf-8") as f:
        for line in f:
            kind, _, value = line.strip().partition(" ")
            if kind:
                items.append((kind, value))
    packages = {}
    for kind, value in dict.fromkeys(items):
        for path in traced_files(kind, value, args.compiler):
            package = owning_package(path)
            if package is None:
                sys.exit(f"oss_notices: no Debian package owns {path} ({kind} {value})")
            packages.setdefault(package, path)

    # Packages built from one source often ship the same copyright file:
    # they share a section, headed by the id of the first of them.
    by_text = {}  # condensed text -> (id, [(package, version)])
    for package in sorted(packages):
        text = copyright_text(package)
        if text is None:
            sys.exit(f"oss_notices: {package} has no copyright file")
        licence, users = by_text.setdefault(condensed(text), (spdx_id(package, text), []))
        users.append((package, package_version(package)))
    sections = {(licence, text): users for text, (licence, users) in by_text.items()}

    out = []
    for (licence, text), users in sorted(sections.items(), key=lambda s: (s[0][0], s[1][0][0])):
        out.append(f"== {licence} ==\n\nUsed by:\n")
        out.extend(f"  {package} {version}\n" for package, version in users)
        out.append("\n" + text + "\n")
    content = "".join(out)
    # Rewritten only when it changed, so that the program is not relinked
    # for nothing.
    if not os.path.exists(args.output) or open(args.output, encoding="utf-8").read() != content:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(content)


if __name__ == "__main__":
    main()
