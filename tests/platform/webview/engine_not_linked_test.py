"""Each program given names no library of WebKitGTK among the libraries its
dynamic section needs: the web view loads the engine when it first opens,
and a link of it would make every process start load it again."""

import subprocess
import sys

ENGINE_LIBRARIES = ("libwebkit2gtk", "libjavascriptcoregtk", "libsoup-3")


def needed_libraries(program):
    dynamic = subprocess.run(["readelf", "--dynamic", "--wide", program], check=True, capture_output=True, text=True)
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.stdout.splitlines() if "(NEEDED)" in line]


def main(programs):
    failures = []
    for program in programs:
        needed = needed_libraries(program)
        if not needed:
            failures.append(f"{program}: no needed library found (is it a dynamic program?)")
        failures += [f"{program} links {name}" for name in needed if name.startswith(ENGINE_LIBRARIES)]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
