#!/usr/bin/env python3
"""Fails when code points up the layer order.

The order is TV_FOLDERS in the top-level CMakeLists.txt, lowest first; a
folder may use the folders before it. Every file under src/ is read: an
#include "x/..." or a namespace tv::x declared inside it (a definition or a
forward declaration) must name a folder that comes no later than the file's
own. A nested folder (document/files) is its own layer; the longest listed
prefix of a path decides which layer it belongs to.

Usage: check_layers.py [root]   (root holds CMakeLists.txt and src/)
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Comments, string and character literals, namespace openings and braces;
# everything else is skipped.
TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
    r'|\bnamespace\s+([A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)?\s*\{|[{}]',
    re.S)


def folder_order(root):
    text = (root / "CMakeLists.txt").read_text()
    match = re.search(r"set\(\s*TV_FOLDERS\s+([^)]*)\)", text)
    if not match:
        raise SystemExit(f"{root / 'CMakeLists.txt'}: no set(TV_FOLDERS ...)")
    return match.group(1).split()


def layer_of(path, order):
    """The listed folder that is the longest prefix of `path`, or None."""
    best = None
    for folder in order:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def declared_namespaces(text):
    """(line, components) of each namespace opened in `text`, with the
    components of the namespaces around it."""
    stack = []
    for match in TOKEN.finditer(text):
        token = match.group(0)
        if token.startswith(("//", "/*", '"', "'")):
            continue
        if token == "{":
            stack.append(None)
        elif token == "}":
            if stack:
                stack.pop()
        else:
            names = [n.strip() for n in (match.group(1) or "").split("::") if n.strip()]
            outer = [n for frame in stack if frame for n in frame]
            stack.append(names)
            if names:
                yield text.count("\n", 0, match.start()) + 1, outer + names


def uses(text):
    """(line, what, folder path) of each include and each tv:: namespace."""
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match and "/" in match.group(1):
            yield number, f'#include "{match.group(1)}"', match.group(1).rsplit("/", 1)[0]
    for number, names in declared_namespaces(text):
        if len(names) > 1 and names[0] == "tv":
            yield number, "namespace " + "::".join(names), "/".join(names[1:])


def violations(root):
    root = pathlib.Path(root)
    order = folder_order(root)
    rank = {folder: index for index, folder in enumerate(order)}
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root / "src").as_posix()
        own = layer_of(relative.rsplit("/", 1)[0] if "/" in relative else "", order)
        name = path.relative_to(root).as_posix()
        if own is None:
            found.append(f"{name}: its folder is not in TV_FOLDERS")
            continue
        for number, what, target in uses(path.read_text(errors="replace")):
            layer = layer_of(target, order)
            if layer is not None and rank[layer] > rank[own]:
                found.append(f"{name}:{number}: {what} points up from {own} to {layer}")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    found = violations(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
