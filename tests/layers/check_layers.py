#!/usr/bin/env python3
"""Fails when code uses a library its own library does not depend on.

Each src/<folder>/CMakeLists.txt (and the .cmake files beside it) declares
its libraries with add_library and their dependencies with
target_link_libraries. A source file belongs to the library of the deepest
folder above it that declares one. It may use its own library, the
libraries its library links (PUBLIC, PRIVATE or INTERFACE) and what those
pass on (their PUBLIC and INTERFACE dependencies, transitively). A use is an
#include "x/..." or a namespace tv::x named in code: declared (a definition
or a forward declaration) or qualified (tv::x::..., or x::... where x is a
library's namespace). Namespaces map to folders by name (tv::toolkit::draw
is toolkit/draw); TV_NAMESPACE_FOLDERS in the top-level CMakeLists.txt names
the exceptions (tv::gpu lives in platform/gpu).

TV_LAYER_BANS in the top-level CMakeLists.txt lists "folder:banned" pairs:
the folder must not reach the banned folder at all, neither by a use nor
through any chain of dependencies.

Headers under an internal/ folder belong to the library that owns that
folder: an #include "x/internal/..." (or "x/y/internal/...") from a file of
another library fails, even where that library is linked.

Code outside src/ that links the libraries (the folders TV_LAYER_TOOL_FOLDERS
in the top-level CMakeLists.txt lists, such as the training bindings) is
checked the same way: it may use the libraries its CMakeLists.txt links and
what they pass on, never an internal/ header, and each #include "x/..." must
name a header of src/ (not a test fixture reached by an include path).

Interaction state lives in the application state, never in statics: in the
folders of STATE_FREE_FOLDERS a function-local static that is not const
fails, unless it is a once-cell (std::once_flag, base::OnceCell).

Usage: check_layers.py [root]   (root holds CMakeLists.txt and src/)
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Comments, string and character literals, namespace openings and braces.
TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
    r'|\bnamespace\s+([A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)?\s*\{|[{}]',
    re.S)
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# A chain of lower-case namespace names followed by ::, not itself qualified.
QUALIFIED = re.compile(r'(?<![\w:])((?:[a-z_]\w*::)+)')
ADD_LIBRARY = re.compile(r'\badd_library\(\s*([\w-]+)')
LINK = re.compile(r'\btarget_link_libraries\(\s*([\w-]+)([^)]*)\)')
VISIBILITY = {"PUBLIC", "PRIVATE", "INTERFACE"}
STATE_FREE_FOLDERS = ("actions", "appstate", "tools", "panels")
# A block opened after a parameter list (a function or lambda body), with
# what may stand between them.
FUNCTION_BODY = re.compile(r'\)\s*(?:const\b|noexcept\b|override\b|final\b|mutable\b|->\s*[\w:<>,\s\*&]+?)*\s*$')
LOCAL_STATIC = re.compile(r'\bstatic\s+(?!const\b|constexpr\b|inline\b)(?:thread_local\s+)?(?!const\b)([\w:]+)')
ONCE_CELLS = ("std::once_flag", "OnceCell<")


def cmake_text(path):
    return re.sub(r'#[^\n]*', '', path.read_text())


def top_list(root, name):
    match = re.search(r'set\(\s*' + name + r'\b([^)]*)\)', cmake_text(root / "CMakeLists.txt"))
    return match.group(1).split() if match else []


class Libraries:
    """The libraries under src/, their folders and declared dependencies."""

    def __init__(self, root):
        self.folder = {}  # library -> folder under src/
        self.links = {}   # library -> [(visibility, library)]
        files = [p for p in (root / "src").rglob("*") if p.name == "CMakeLists.txt" or p.suffix == ".cmake"]
        texts = {p: cmake_text(p) for p in sorted(files)}
        for path, text in texts.items():
            folder = path.parent.relative_to(root / "src").as_posix()
            for name in ADD_LIBRARY.findall(text):
                self.folder[name] = folder
        for text in texts.values():
            for name, args in LINK.findall(text):
                if name not in self.folder:
                    continue
                visibility = "PUBLIC"
                for word in args.split():
                    if word in VISIBILITY:
                        visibility = word
                    elif word in self.folder:
                        self.links.setdefault(name, []).append((visibility, word))
        self.folders = sorted(set(self.folder.values()))

    def of_folder(self, folder):
        return [name for name, f in self.folder.items() if f == folder]

    def passed_on(self, names):
        """The folders that linking the libraries `names` gives: theirs and
        what they pass on (their PUBLIC and INTERFACE dependencies)."""
        seen = set()
        stack = list(names)
        while stack:
            name = stack.pop()
            if name in seen:
                continue
            seen.add(name)
            stack += [dep for visibility, dep in self.links.get(name, []) if visibility != "PRIVATE"]
        return {self.folder[name] for name in seen}

    def usable(self, folder):
        """Folders a file of `folder` may use: its own, its libraries' direct
        dependencies and what those pass on."""
        return {folder} | self.passed_on(dep for name in self.of_folder(folder) for _, dep in self.links.get(name, []))

    def linked_by(self, cmake_file):
        """The libraries that the targets of a CMakeLists.txt outside src/
        link."""
        return [word for _, args in LINK.findall(cmake_text(cmake_file)) for word in args.split()
                if word in self.folder]

    def chain_to(self, folder, target):
        """The shortest chain of libraries by which `folder` links `target`
        (any visibility), or None."""
        starts = self.of_folder(folder)
        previous = {name: None for name in starts}
        queue = list(starts)
        while queue:
            name = queue.pop(0)
            if self.folder[name] == target and name not in starts:
                chain = []
                while name is not None:
                    chain.append(name)
                    name = previous[name]
                return chain[::-1]
            for _, dep in self.links.get(name, []):
                if dep not in previous:
                    previous[dep] = name
                    queue.append(dep)
        return None


def folder_of(path, folders):
    """The listed folder that is the longest prefix of `path`, or None."""
    best = None
    for folder in folders:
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


def qualified_names(text, roots):
    """(line, components) of each name qualified by a library's namespace."""
    blank = COMMENT_OR_LITERAL.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)
    for number, line in enumerate(blank.splitlines(), 1):
        if INCLUDE.match(line) or line.lstrip().startswith("namespace"):
            continue
        for match in QUALIFIED.finditer(line):
            names = match.group(1).split("::")[:-1]
            if names[0] == "tv":
                names = names[1:]
            if names and names[0] in roots:
                yield number, names


def uses(text, roots):
    """(line, what, folder path) of each include and tv:: namespace."""
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match and "/" in match.group(1):
            yield number, f'#include "{match.group(1)}"', match.group(1).rsplit("/", 1)[0]
    for number, names in declared_namespaces(text):
        if len(names) > 1 and names[0] == "tv":
            yield number, "namespace " + "::".join(names), tuple(names[1:])
    for number, names in qualified_names(text, roots):
        yield number, "::".join(names) + "::", tuple(names)


def internal_owner(include, folders):
    """The library folder whose internal/ headers `include` names, or None."""
    parts = include.split("/")
    if "internal" not in parts[:-1]:
        return None
    return folder_of("/".join(parts[:parts.index("internal")]), folders)


def namespace_folder(names, aliases, folders):
    path = "/".join(names)
    for name, folder in aliases.items():
        if path == name or path.startswith(name + "/"):
            path = folder + path[len(name):]
            break
    return folder_of(path, folders)


def function_local_statics(text):
    """(line, type) of each static declared inside a function body that is
    neither const nor a once-cell."""
    code = COMMENT_OR_LITERAL.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)
    found = []
    stack = []  # per open brace: whether it opens a function body
    position = 0
    for match in re.finditer(r'[{}]|\bstatic\b', code):
        token = match.group(0)
        if token == '{':
            stack.append(bool(FUNCTION_BODY.search(code[position:match.start()][-400:])) or
                         (bool(stack) and stack[-1]))
            position = match.end()
        elif token == '}':
            if stack:
                stack.pop()
            position = match.end()
        elif stack and stack[-1]:
            declared = LOCAL_STATIC.match(code, match.start())
            statement = code[match.start():code.find(';', match.start())]
            if declared and not any(cell in statement for cell in ONCE_CELLS):
                found.append((code.count('\n', 0, match.start()) + 1, declared.group(1)))
    return found


def file_violations(name, text, own, usable, context, headers=None):
    """The faults of one source file of folder `own` (None outside src/),
    which may use the folders in `usable`. With `headers` (a folder), every
    #include "x/..." must name a header there."""
    folders, roots, aliases, bans = context
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        owner = internal_owner(match.group(1), folders)
        if owner is not None and owner != own:
            found.append(f'{name}:{number}: #include "{match.group(1)}" reaches into the internal headers of'
                         f" {owner}, which only {owner} may include")
        elif headers is not None and "/" in match.group(1) and not (headers / match.group(1)).is_file():
            found.append(f'{name}:{number}: #include "{match.group(1)}" names no header of src/')
    for number, what, target in dict.fromkeys(uses(text, roots)):
        used = folder_of(target, folders) if isinstance(target, str) else namespace_folder(target, aliases, folders)
        if used is None or used == own:
            continue
        if used in bans.get(own, []):
            found.append(f"{name}:{number}: {what} uses {used}, which {own} must never reach")
        elif used not in usable:
            lacks = f"{own} does not depend on" if own is not None else f"{name.rsplit('/', 1)[0]} does not link"
            found.append(f"{name}:{number}: {what} uses {used}, which {lacks}")
    return found


def source_files(folder):
    return [p for p in sorted(folder.rglob("*")) if p.suffix in SOURCE_SUFFIXES and p.is_file()]


def violations(root):
    root = pathlib.Path(root)
    libraries = Libraries(root)
    folders = libraries.folders
    aliases = dict(entry.split("=", 1) for entry in top_list(root, "TV_NAMESPACE_FOLDERS"))
    roots = {folder.split("/")[0] for folder in folders} | set(aliases)
    bans = {}
    for entry in top_list(root, "TV_LAYER_BANS"):
        folder, banned = entry.split(":", 1)
        bans.setdefault(folder, []).append(banned)
    context = (folders, roots, aliases, bans)
    found = []
    for folder in folders:
        for banned in bans.get(folder, []):
            chain = libraries.chain_to(folder, banned)
            if chain:
                found.append(f"{folder} reaches {banned}, which it must never reach: {' -> '.join(chain)}")
    for path in source_files(root / "src"):
        relative = path.relative_to(root / "src").as_posix()
        own = folder_of(relative.rsplit("/", 1)[0] if "/" in relative else "", folders)
        name = path.relative_to(root).as_posix()
        if own is None:
            found.append(f"{name}: its folder belongs to no library")
            continue
        text = path.read_text(errors="replace")
        if own.split("/")[0] in STATE_FREE_FOLDERS:
            for number, kind in function_local_statics(text):
                found.append(f"{name}:{number}: a function-local static {kind} keeps state outside the"
                             " application state")
        found += file_violations(name, text, own, libraries.usable(own), context)
    for tool in top_list(root, "TV_LAYER_TOOL_FOLDERS"):
        usable = libraries.passed_on(libraries.linked_by(root / tool / "CMakeLists.txt"))
        for path in source_files(root / tool):
            name = path.relative_to(root).as_posix()
            found += file_violations(name, path.read_text(errors="replace"), None, usable, context, root / "src")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    found = violations(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
