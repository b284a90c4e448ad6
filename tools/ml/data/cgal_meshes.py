"""Seam training meshes from Debian's libcgal-demo package: the OFF files of
data/meshes in /usr/share/doc/libcgal-demo/data.tar.gz. The package's
copyright file puts every file without its own notice under CC0 1.0; a file
whose comments mention a copyright or licence is skipped, and so are the
well-known scanned and artist models that reached CGAL from elsewhere (their
original terms may still apply). Each kept mesh is its largest manifold
component; small triangle meshes are split into quads (every n-gon into n
quads), so the set has quad meshes and triangle meshes of 200 to 5000 faces.
Nothing extracted is committed.

    /usr/bin/python3 tools/ml/data/cgal_meshes.py --out DIR
"""

import argparse
import json
import os
import re
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from polymesh import read_off, write_off  # noqa: E402
from procedural import MAX_FACES, MIN_FACES, subdivide  # noqa: E402

ARCHIVE = "/usr/share/doc/libcgal-demo/data.tar.gz"

# Models that CGAL took from scan repositories or artists: left out.
FOREIGN_ORIGIN = {
    "armadillo", "bunny00", "ChineseDragon-10kv", "nefertiti", "homer", "lion", "lion-head", "camel", "cow",
    "elephant", "elephant-with-holes", "refined_elephant", "man", "mannequin-devil", "head", "hand", "pig",
    "bear", "bear_bis", "dino", "elk", "triceratops", "diplodocus", "femur", "bones", "mushroom", "helmet",
    "boeing", "turbine", "rotor", "rotor_small", "b9_mesh", "cactus", "retinal", "horizons", "horizons-domain",
    "mpi", "mpi_triang",
}
NOTICE = re.compile(rb"copyright|licen[cs]e|all rights|\(c\)", re.IGNORECASE)


def has_own_notice(data):
    comments = b"\n".join(line for line in data.splitlines() if line.lstrip().startswith(b"#"))
    return bool(NOTICE.search(comments))


def prepare(mesh):
    """Largest component, refused unless manifold; quads when small enough."""
    if mesh.vertex_count == 0 or not mesh.faces:
        return None, "empty"
    biggest = max(mesh.components(), key=len)
    mesh = mesh.submesh(biggest)
    if not mesh.is_manifold():
        return None, "not manifold"
    recipe = []
    if all(len(f) == 3 for f in mesh.faces) and 3 * len(mesh.faces) <= MAX_FACES:
        mesh = subdivide(mesh)
        recipe.append("quads")
    while len(mesh.faces) < MIN_FACES:
        mesh = subdivide(mesh)
        recipe.append("subdivided")
    if len(mesh.faces) > MAX_FACES:
        return None, f"{len(mesh.faces)} faces"
    return mesh, recipe


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    index, skipped = [], {}
    with tarfile.open(ARCHIVE) as archive:
        for member in sorted(archive.getmembers(), key=lambda m: m.name):
            match = re.fullmatch(r"data/meshes/([^/]+)\.off", member.name)
            if not match or not member.isfile():
                continue
            stem = match.group(1)
            data = archive.extractfile(member).read()
            if stem in FOREIGN_ORIGIN or has_own_notice(data):
                skipped[stem] = "origin or notice"
                continue
            path = os.path.join(args.out, f"cgal_{stem}.off")
            with open(path, "wb") as stream:
                stream.write(data)
            try:
                mesh, recipe = prepare(read_off(path))
            except (ValueError, IndexError) as error:
                mesh, recipe = None, f"unreadable: {error}"
            if mesh is None:
                skipped[stem] = recipe
                os.remove(path)
                continue
            write_off(path, mesh)
            index.append({"name": f"cgal_{stem}", "source": f"cgal:{stem}", "recipe": recipe, "faces": len(mesh.faces)})
    with open(os.path.join(args.out, "cgal.json"), "w") as stream:
        json.dump({"kept": index, "skipped": skipped}, stream, indent=1)
    print(f"{len(index)} CGAL meshes in {args.out}, {len(skipped)} skipped")


if __name__ == "__main__":
    main()
