"""Real meshes for a seam gate split from two Debian packages that no seam
script had read before: the artist furniture of `sweethome3d-furniture`
(OBJ files inside its .sh3f catalogues) and the CAD examples of `openscad`
(its .scad files rendered to STL by the openscad command line). Both are
installed by hand for the evaluation only, never by scripts/setup; nothing
written here is committed or shipped.

Each file is prepared the way seam_gate.py prepares the CGAL meshes: exactly
equal positions welded (STL has no shared vertices; OBJ files split them at
material changes), faces left with fewer than three distinct corners
dropped, the largest edge-connected component kept when it is manifold and
has 200 to 10,000 faces. Near-duplicates (the same prepared mesh at another
scale or with other materials: equal vertex and face counts and equal
bounding-box proportions to 1 %) keep only their first name in sorted
order. A mesh the program's seam graph refuses (mlcore.build_seam_graph,
which computes no seam) is left out and counted.

    /usr/bin/python3 tools/ml/data/debian_meshes.py --out DIR [--names NAMES.json]

`--sources gate3` prepares the third test side's real meshes instead, from
five other packages, installed by hand with --no-install-recommends and
removed after: `kicad-packages3d` (CAD models of electronic parts, VRML
2.0; five files drawn per library, every file of a smaller one, numpy
default_rng(50000) over the sorted names), `scorched3d-data` (artist
tanks, shots and props, ASCII Scene Export), `trigger-rally-data` (artist
cars, OBJ inside data.zip), `gl-117-data` (artist aircraft, ships and
buildings, 3DS through `assimp export` of `assimp-utils`) and `cube2-data`
(Sauerbraten's artist characters and weapons, IQM and MD5 through
assimp). The same preparation, and near-duplicates once across all five.
(The game models of minetest-data and warzone2100-data were tried as well:
none of them gives a usable mesh, a manifold largest component of at least
200 faces.)

`--sources gate4` prepares the fourth test side's real meshes, mostly artist
models of characters, animals and props, from seven more sources installed
the same way: `0ad-data` (0 A.D.'s PMD models read here, drawn per
art/meshes folder by ZERO_AD_DRAWN), `flightgear-data-base` and
`flightgear-data-models` (AC3D, FLIGHTGEAR_DRAWN files drawn), the
`openarena` data packages (MD3
inside the .pk3 archives), `redeclipse-data` (IQM, MD5, OBJ and MD3),
`stellarium-data` (shape models of small moons, asteroids and comets, OBJ),
`megaglest-data` (Glest G3D read here, one file drawn per model folder) and
`torcs-data` (cars and track-side objects, AC3D); formats other than OBJ,
PMD and G3D go through assimp. Every draw is by numpy default_rng(60000)
over sorted names, one generator per source. Counts of files read and
usable per source go with the output.

`--sources gate5` prepares the fifth test side's real meshes from files of
two of gate4's sources that gate4 did not draw, read the same way: of
0ad-data's gaia, props and structural folders ZERO_AD_GATE5_DRAWN files
(skeletal gate4 took whole) and FLIGHTGEAR_GATE5_DRAWN of FlightGear's AC3D
files, each drawn by numpy default_rng(70000) from what is left after
gate4's draw, made again here. `--exclude-like DIR` (gate4's and gate3's
prepared folders) also leaves out a mesh with the near-duplicate signature
of one that those splits hold.

`--sources gate6` goes one step further: ZERO_AD_GATE6_DRAWN and
FLIGHTGEAR_GATE6_DRAWN files drawn by numpy default_rng(80000) from what
gate4's and gate5's draws, both made again here, left.

`--sources gate7` is the next link: every gaia file and ZERO_AD_GATE7_DRAWN
props and structural files of 0ad-data, and FLIGHTGEAR_GATE7_DRAWN files of
FlightGear, drawn by numpy default_rng(90000) from what gate4's, gate5's and
gate6's draws, all made again here, left.

`--sources gate8` reads two game data packages no seam script had read,
rich in organic models: `ufoai-data` (UFO: Alien Invasion's soldiers,
civilians, aliens, animals and plants beside its aircraft, weapons and
props: the first frame of every MD2 file in 0models.pk3) and `lugaru-data`
(Lugaru's rabbits, wolves and props, its .solid files). Every file is read,
none drawn. `--package-root DIR` reads them from a tree unpacked with
`dpkg-deb -x` instead of the installed files. With `--names` each kept name
also gets its kind, organic or hard-surface (ORGANIC_FOLDERS), for the
gate's per-kind report.

`--sources gate10` reads five more packages no seam script had read, from a
`dpkg-deb -x` tree as well: `glmark2-data` (the benchmark's animals and
asteroids, 3DS and OBJ), `gltron` (its light cycles and recognizer, OBJ),
`libirrlicht-doc` (Irrlicht's example media: MD2 characters and a 3DS
room, gzipped), `prusa-slicer` (its shape gallery and printer beds, STL)
and `cura` (printer beds, STL, OBJ and 3MF). Every file is read, none
drawn; GATE10_ORGANIC names the organic ones.

`--sources gate11` reads four more packages, from a `dpkg-deb -x` tree:
`inventor-data` (Open Inventor's sample models: three scanned heads, fruit,
a shell, chess pieces, machines and vehicles, binary and text .iv),
`s3d-data` (the 3d network display server's objects: a cat, a snowman and
icons, 3DS), `sweethome3d` (the furniture catalogue built into its jar,
OBJ) and `qtdatavisualization5-examples` (the examples' OBJ meshes). Every
file is read, none drawn; GATE11_ORGANIC names the organic ones.
"""

import argparse
import glob
import gzip
import io
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "seam")]
from model_formats import parse_3ds, parse_ac, parse_iv  # noqa: E402
from polymesh import PolyMesh, read_off, write_off  # noqa: E402

FURNITURE = "/usr/share/sweethome3d/furniture"
SCAD_EXAMPLES = "/usr/share/openscad/examples"
MIN_FACES, MAX_FACES = 200, 10000
RENDER_SECONDS = 120


def parse_obj(text):
    """Positions and polygon faces of an OBJ file (texture and normal
    indices ignored, negative indices counted from the end)."""
    positions, faces = [], []
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "v":
            positions.append([float(w) for w in words[1:4]])
        elif words[0] == "f":
            ids = [int(w.split("/")[0]) for w in words[1:]]
            faces.append([i - 1 if i > 0 else len(positions) + i for i in ids])
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def parse_ascii_stl(text):
    """One triangle per facet, three fresh corners each."""
    corners = [[float(w) for w in line.split()[1:4]] for line in text.splitlines()
               if line.strip().startswith("vertex")]
    positions = np.array(corners, dtype=np.float64).reshape(-1, 3)
    return positions, [[3 * t, 3 * t + 1, 3 * t + 2] for t in range(len(positions) // 3)]


def prepared(positions, faces):
    """The welded mesh's largest component, or None when it is not manifold
    or outside the face range."""
    if len(positions) == 0 or not faces:
        return None
    unique, welded = np.unique(positions, axis=0, return_inverse=True)
    welded = welded.reshape(-1)
    kept = []
    for face in faces:
        ids = [int(welded[i]) for i in face]
        ids = [v for k, v in enumerate(ids) if v != ids[k - 1]]
        if len(ids) >= 3 and len(set(ids)) == len(ids):
            kept.append(ids)
    if not kept:
        return None
    mesh = PolyMesh(unique, kept)
    mesh = mesh.submesh(max(mesh.components(), key=len))
    if not MIN_FACES <= len(mesh.faces) <= MAX_FACES or not mesh.is_manifold():
        return None
    return mesh


def furniture_sources():
    """(name, positions, faces) of every OBJ file of every catalogue."""
    for catalogue in sorted(glob.glob(os.path.join(FURNITURE, "*.sh3f"))):
        prefix = os.path.basename(catalogue)[:-5]
        with zipfile.ZipFile(catalogue) as archive:
            for member in sorted(n for n in archive.namelist() if n.lower().endswith(".obj")):
                text = archive.read(member).decode("latin-1")
                yield f"sh3d_{prefix}_{member[:-4]}", *parse_obj(text)


def scad_sources(folder):
    """(name, positions, faces) of every example that renders to an STL."""
    scripts = sorted(glob.glob(os.path.join(SCAD_EXAMPLES, "**", "*.scad"), recursive=True))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for script in scripts:
        name = "scad_" + os.path.relpath(script, SCAD_EXAMPLES)[:-5]
        stl = os.path.join(folder, re.sub(r"\W", "_", name) + ".stl")
        try:
            subprocess.run(["openscad", "-q", "-o", stl, script], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=RENDER_SECONDS)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            continue
        with open(stl, encoding="latin-1") as stream:
            yield name, *parse_ascii_stl(stream.read())


KICAD_MODELS = "/usr/share/kicad/3dmodels"
KICAD_PER_LIBRARY = 5
KICAD_DRAW_SEED = 50000
SCORCHED3D = "/usr/share/games/scorched3d/data"
TRIGGER_RALLY = "/usr/share/games/trigger-rally/data.zip"
GL117 = "/usr/share/games/gl-117/models"
CUBE2 = "/usr/share/games/cube2/packages/models"
NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def parse_vrml(text):
    """Positions and faces of every IndexedFaceSet of a VRML 2.0 file as
    KiCad's models write them (coordIndex before its coord's points, -1
    closing each face), every set with its own vertices."""
    positions, faces = [], []
    for block in re.finditer(r"coordIndex\s*\[([^\]]*)\]\s*coord\s+Coordinate\s*\{\s*point\s*\[([^\]]*)\]", text):
        points = np.array(re.findall(NUMBER, block.group(2)), dtype=np.float64).reshape(-1, 3)
        first = len(positions)
        positions.extend(points.tolist())
        face = []
        for index in (int(w) for w in re.findall(r"-?\d+", block.group(1))):
            if index < 0:
                if len(face) >= 3:
                    faces.append(face)
                face = []
            elif index < len(points):
                face.append(first + index)
        if len(face) >= 3:
            faces.append(face)
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def parse_ase(text):
    """Positions and triangles of every GEOMOBJECT of an ASCII Scene Export
    file, each object with its own vertices."""
    positions, faces = [], []
    for obj in re.split(r"\*GEOMOBJECT", text)[1:]:
        vertices = re.findall(rf"\*MESH_VERTEX\s+(\d+)\s+({NUMBER})\s+({NUMBER})\s+({NUMBER})", obj)
        first = len(positions)
        positions.extend([float(x), float(y), float(z)] for _, x, y, z in vertices)
        for a, b, c in re.findall(r"\*MESH_FACE\s+\d+:\s+A:\s*(\d+)\s+B:\s*(\d+)\s+C:\s*(\d+)", obj):
            ids = [int(a), int(b), int(c)]
            if max(ids) < len(vertices):
                faces.append([first + i for i in ids])
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def parsed(parse, text):
    """parse(text), or no mesh when the file does not read as that format."""
    try:
        return parse(text)
    except (ValueError, IndexError, struct.error):
        return np.zeros((0, 3)), []


def kicad_sources():
    """(name, positions, faces) of KICAD_PER_LIBRARY models drawn from each
    library (a folder of 3D shapes), by one generator over the sorted
    libraries and names."""
    rng = np.random.default_rng(KICAD_DRAW_SEED)
    for library in sorted(glob.glob(os.path.join(KICAD_MODELS, "*.3dshapes"))):
        files = sorted(glob.glob(os.path.join(library, "*.wrl")))
        drawn = sorted(rng.permutation(len(files))[:KICAD_PER_LIBRARY]) if files else []
        for i in drawn:
            with open(files[i], encoding="latin-1") as stream:
                name = f"kicad_{os.path.basename(library)[:-9]}_{os.path.basename(files[i])[:-4]}"
                yield name, *parsed(parse_vrml, stream.read())


def scorched3d_sources():
    for path in sorted(glob.glob(os.path.join(SCORCHED3D, "**", "*.ase"), recursive=True)):
        with open(path, encoding="latin-1") as stream:
            yield "s3d_" + os.path.relpath(path, SCORCHED3D)[:-4], *parsed(parse_ase, stream.read())


def trigger_rally_sources():
    with zipfile.ZipFile(TRIGGER_RALLY) as archive:
        for member in sorted(n for n in archive.namelist() if n.lower().endswith(".obj")):
            yield "trigger_" + member[:-4], *parsed(parse_obj, archive.read(member).decode("latin-1"))


def assimp_obj(path, folder):
    """The OBJ text that `assimp export` writes for a model file, or None."""
    obj = os.path.join(folder, re.sub(r"\W", "_", path) + ".obj")
    try:
        subprocess.run(["assimp", "export", path, obj], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=RENDER_SECONDS)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
        return None
    with open(obj, encoding="latin-1") as stream:
        return stream.read()


def matching(root, patterns):
    """The sorted paths under `root` whose names match one of `patterns`."""
    return sorted(p for pattern in patterns for p in glob.glob(os.path.join(root, "**", pattern), recursive=True))


def model_sources(prefix, root, patterns, folder):
    """(name, positions, faces) of the files under `root` matching
    `patterns`: OBJ as it is, other formats through assimp."""
    return file_sources(prefix, root, matching(root, patterns), folder)


def file_sources(prefix, root, paths, folder):
    """(name, positions, faces) of each of `paths` (under `root`): OBJ as it
    is (gzipped too), G3D and PMD by their readers here, other formats
    through assimp."""
    for path in paths:
        relative = os.path.relpath(path, root)
        name = prefix + re.sub(r"\.[^.]*$", "", relative[:-3] if relative.endswith(".gz") else relative)
        lower = path.lower()
        if lower.endswith((".g3d", ".pmd")):
            with open(path, "rb") as stream:
                yield name, *parsed(parse_g3d if lower.endswith(".g3d") else parse_pmd, stream.read())
            continue
        if lower.endswith(".obj"):
            with open(path, encoding="latin-1") as stream:
                text = stream.read()
        elif lower.endswith(".obj.gz"):
            with gzip.open(path, "rt", encoding="latin-1") as stream:
                text = stream.read()
        else:
            text = assimp_obj(path, folder)
        if text is not None:
            yield name, *parsed(parse_obj, text)


def gate3_sources(folder):
    return (kicad_sources(), scorched3d_sources(), trigger_rally_sources(),
            model_sources("gl117_", GL117, ("*.3ds",), folder),
            model_sources("cube2_", CUBE2, ("*.iqm", "*.md5mesh"), folder))


ZERO_AD = "/usr/share/games/0ad/mods/public/public.zip"
# PMD files drawn from each folder of 0 A.D.'s art/meshes (None: all): every
# character and animal (skeletal), more of the natural and hand-modelled
# props than of the buildings, which are nearer CAD.
ZERO_AD_DRAWN = {"skeletal": None, "gaia": 150, "props": 150, "structural": 60}
FLIGHTGEAR = "/usr/share/games/flightgear"
FLIGHTGEAR_DRAWN = 200
OPENARENA = "/usr/share/games/openarena"
REDECLIPSE = "/usr/share/games/redeclipse/data"
STELLARIUM = "/usr/share/stellarium/models"
MEGAGLEST = "/usr/share/games/megaglest"
TORCS = "/usr/share/games/torcs"
GATE4_DRAW_SEED = 60000
# gate5 draws from the files gate4 left: none of skeletal (gate4 took it all).
ZERO_AD_GATE5_DRAWN = {"gaia": 200, "props": 200, "structural": 100}
FLIGHTGEAR_GATE5_DRAWN = 400
GATE5_DRAW_SEED = 70000
ZERO_AD_GATE6_DRAWN = {"gaia": 300, "props": 400, "structural": 200}
FLIGHTGEAR_GATE6_DRAWN = 800
GATE6_DRAW_SEED = 80000
# None takes every gaia file the earlier draws left (about 50).
ZERO_AD_GATE7_DRAWN = {"gaia": None, "props": 400, "structural": 200}
FLIGHTGEAR_GATE7_DRAWN = 800
GATE7_DRAW_SEED = 90000
UFOAI_MODELS = "usr/share/games/ufoai/base/0models.pk3"
LUGARU_MODELS = "usr/share/games/lugaru/Models"
# Name prefixes of gate8's organic models: people, aliens, animals and
# plants; the rest (aircraft, weapons, vehicles, robots, buildings, props)
# is hard-surface, and so are the soldiers in power armour.
ORGANIC_FOLDERS = ("ufoai_models_soldiers_female", "ufoai_models_soldiers_male", "ufoai_models_civilians",
                   "ufoai_models_aliens_ortnok", "ufoai_models_aliens_shevaar", "ufoai_models_aliens_taman",
                   "ufoai_models_aliens_bloodspider", "ufoai_models_characters",
                   "ufoai_models_pilots", "ufoai_models_animals", "ufoai_models_objects_vegi",
                   "lugaru_Body", "lugaru_Wolf", "lugaru_Rabbit", "lugaru_Hawk", "lugaru_Bush", "lugaru_Leaves",
                   "lugaru_TreeTrunk", "lugaru_Eye", "lugaru_Iris", "lugaru_Cornea")


def drawn(names, count, seed=GATE4_DRAW_SEED):
    """`count` of the sorted `names` (all of them when fewer or None), drawn by a
    generator of its own so that one source's draw does not move another's."""
    names = sorted(names)
    order = np.random.default_rng(seed).permutation(len(names))
    return [names[i] for i in sorted(order[:count])]


def drawn_after(names, earlier, count, seed):
    """`count` of the `names` that the `earlier` draws ((count, seed) pairs,
    each from what the one before left) did not take, drawn by `seed`; the
    earlier draws are made again here, so that no file an earlier split
    held can come back whatever was prepared from it."""
    left = sorted(names)
    for earlier_count, earlier_seed in earlier:
        taken = set(drawn(left, earlier_count, earlier_seed))
        left = [n for n in left if n not in taken]
    return drawn(left, count, seed)


def zero_ad_draws(group, splits):
    """The (count, seed) draws of 0 A.D.'s `group` folder for `splits`, in order."""
    table = {"gate4": (ZERO_AD_DRAWN, GATE4_DRAW_SEED), "gate5": (ZERO_AD_GATE5_DRAWN, GATE5_DRAW_SEED),
             "gate6": (ZERO_AD_GATE6_DRAWN, GATE6_DRAW_SEED), "gate7": (ZERO_AD_GATE7_DRAWN, GATE7_DRAW_SEED)}
    return [(table[split][0][group], table[split][1]) for split in splits]


def flightgear_draws(splits):
    table = {"gate4": (FLIGHTGEAR_DRAWN, GATE4_DRAW_SEED), "gate5": (FLIGHTGEAR_GATE5_DRAWN, GATE5_DRAW_SEED),
             "gate6": (FLIGHTGEAR_GATE6_DRAWN, GATE6_DRAW_SEED),
             "gate7": (FLIGHTGEAR_GATE7_DRAWN, GATE7_DRAW_SEED)}
    return [table[split] for split in splits]


def later_draw(names, draws):
    """The last of `draws` from what the ones before it left."""
    return drawn_after(names, draws[:-1], *draws[-1])


def parse_pmd(data):
    """Positions and triangles of a 0 A.D. PMD model (positions are stored
    in the rest pose, so skinned characters read as they stand)."""
    if data[:4] != b"PSMD":
        raise ValueError("not a PMD file")
    version, _, vertex_count = struct.unpack_from("<3I", data, 4)
    offset = 16
    uv_sets = 1
    if version >= 4:
        uv_sets, = struct.unpack_from("<I", data, offset)
        offset += 4
    stride = 4 * (6 + 2 * uv_sets) + 20
    vertices = np.frombuffer(data, np.uint8, vertex_count * stride, offset).reshape(vertex_count, stride)
    positions = vertices[:, :12].copy().view("<f4").astype(np.float64)
    offset += vertex_count * stride
    face_count, = struct.unpack_from("<I", data, offset)
    faces = np.frombuffer(data, "<u2", 3 * face_count, offset + 4).reshape(-1, 3)
    return positions, faces.astype(np.int64).tolist()


def parse_g3d(data):
    """Positions (the first key frame) and triangles of every mesh of a
    Glest G3D version 4 model, each mesh with its own vertices."""
    if data[:3] != b"G3D" or data[3] != 4:
        raise ValueError("not a G3D version 4 file")
    mesh_count, = struct.unpack_from("<H", data, 4)
    offset, positions, faces = 7, [], []
    for _ in range(mesh_count):
        frames, vertex_count, index_count = struct.unpack_from("<3I", data, offset + 64)
        textures, = struct.unpack_from("<I", data, offset + 112)
        offset += 116 + 64 * bin(textures).count("1")
        first = np.frombuffer(data, "<f4", 3 * vertex_count, offset).reshape(-1, 3)
        offset += 4 * 6 * frames * vertex_count + (8 * vertex_count if textures else 0)
        indices = np.frombuffer(data, "<u4", index_count, offset).reshape(-1, 3)
        offset += 4 * index_count
        faces.extend((indices.astype(np.int64) + len(positions)).tolist())
        positions.extend(first.astype(np.float64).tolist())
    if offset != len(data):
        raise ValueError("G3D meshes do not end with the file")
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def zip_sources(prefix, archive_path, members, folder):
    """(name, positions, faces) of `members` of a zip archive, each read as
    file_sources reads a file of its format."""
    with zipfile.ZipFile(archive_path) as archive:
        for member in members:
            path = os.path.join(folder, re.sub(r"\W", "_", member[:-4]) + os.path.splitext(member)[1])
            with open(path, "wb") as stream:
                stream.write(archive.read(member))
            for _, positions, faces in file_sources("", folder, [path], folder):
                yield prefix + re.sub(r"\.[^.]*$", "", member), positions, faces
            os.remove(path)


def parse_md2(data):
    """The first frame of a Quake II MD2 model: its unpacked vertex
    positions and triangles (texture coordinates have their own indices)."""
    (ident, version, _, _, _, _, xyz_count, _, tri_count, _, frame_count, _, _, tris_at, frames_at,
     _, _) = struct.unpack("<4s16i", data[:68])
    if ident != b"IDP2" or version != 8 or frame_count < 1:
        raise ValueError("not an MD2 model")
    scale = np.frombuffer(data, "<f4", 3, frames_at).astype(np.float64)
    translate = np.frombuffer(data, "<f4", 3, frames_at + 12).astype(np.float64)
    packed = np.frombuffer(data, np.uint8, 4 * xyz_count, frames_at + 40).reshape(-1, 4)[:, :3]
    triangles = np.frombuffer(data, "<u2", 6 * tri_count, tris_at).reshape(-1, 6)[:, :3]
    return packed * scale + translate, triangles.tolist()


def parse_solid(data):
    """A Lugaru .solid model: big-endian counts, positions, and triangles of
    36 bytes (three vertex indices, each followed by an unused short, then
    texture coordinates)."""
    vertex_count, triangle_count = struct.unpack(">HH", data[:4])
    if 4 + 12 * vertex_count + 36 * triangle_count != len(data):
        raise ValueError("not a Lugaru model")
    positions = np.frombuffer(data, ">f4", 3 * vertex_count, 4).reshape(-1, 3).astype(np.float64)
    at = 4 + 12 * vertex_count
    triangles = [list(struct.unpack_from(">6H", data, at + 36 * t)[0::2]) for t in range(triangle_count)]
    return positions, triangles


def gate8_sources(root):
    with zipfile.ZipFile(os.path.join(root, UFOAI_MODELS)) as archive:
        members = sorted(n for n in archive.namelist() if n.lower().endswith(".md2"))
        ufoai = [("ufoai_" + re.sub(r"\.md2$", "", m, flags=re.I), *parsed(parse_md2, archive.read(m)))
                 for m in members]
    lugaru = []
    for path in matching(os.path.join(root, LUGARU_MODELS), ("*.solid",)):
        with open(path, "rb") as stream:
            lugaru.append(("lugaru_" + os.path.basename(path)[:-6], *parsed(parse_solid, stream.read())))
    return (ufoai, lugaru)


CRRCSIM_OBJECTS = "usr/share/games/crrcsim/objects"
STORMBAAN_MODELS = "usr/share/games/stormbaancoureur/models"


def gate9_sources(root):
    """Every AC3D object of CRRCSim and every 3DS model of Stormbaan Coureur."""
    for prefix, folder, pattern, parse in (("crrcsim_", CRRCSIM_OBJECTS, "*.ac", parse_ac),
                                           ("stormbaan_", STORMBAAN_MODELS, "*.3ds", parse_3ds)):
        models = []
        for path in matching(os.path.join(root, folder), (pattern,)):
            with open(path, "rb") as stream:
                data = stream.read()
            content = data.decode("latin-1") if parse is parse_ac else data
            models.append((prefix + os.path.basename(path)[:-len(pattern) + 1], *parsed(parse, content)))
        yield models


GLMARK2_MODELS = "usr/share/glmark2/models"
GLTRON_MODELS = "usr/share/games/gltron/data"
IRRLICHT_MEDIA = "usr/share/doc/libirrlicht-dev/media"
PRUSA_SLICER = "usr/share/PrusaSlicer"
CURA_MESHES = "usr/share/cura/resources/meshes"
# gate10's organic names: animals, people and the asteroids (natural forms
# like the validation side's scans); everything else there is hard-surface.
GATE10_ORGANIC = ("glmark2_asteroid", "glmark2_bunny", "glmark2_cat", "glmark2_horse",
                  "irrlicht_faerie", "irrlicht_sydney", "prusa_shapes_bunny")


def parse_stl(data):
    """A binary STL (a triangle count after an 80-byte header, 50 bytes a
    triangle) or, when the size does not fit that, an ASCII one."""
    if len(data) >= 84:
        count = struct.unpack_from("<I", data, 80)[0]
        if len(data) == 84 + 50 * count:
            records = np.frombuffer(data, np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")]), count, 84)
            positions = records["v"].reshape(-1, 3).astype(np.float64)
            return positions, np.arange(3 * count).reshape(-1, 3).tolist()
    return parse_ascii_stl(data.decode("latin-1"))


def parse_3mf(data):
    """Every mesh object of a 3MF package (its 3D/*.model XML), each with
    its own vertices; build transforms are left out, as one object is kept."""
    positions, faces = [], []
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for member in sorted(n for n in archive.namelist() if n.lower().endswith(".model")):
            text = archive.read(member).decode("utf-8", "replace")
            for mesh in re.findall(r"<mesh>(.*?)</mesh>", text, flags=re.S):
                first = len(positions)
                for vertex in re.finditer(r"<vertex\s([^>]*)>", mesh):
                    attrs = dict(re.findall(r'(\w+)="([^"]*)"', vertex.group(1)))
                    positions.append([float(attrs["x"]), float(attrs["y"]), float(attrs["z"])])
                for triangle in re.finditer(r"<triangle\s([^>]*)>", mesh):
                    attrs = dict(re.findall(r'(\w+)="([^"]*)"', triangle.group(1)))
                    faces.append([first + int(attrs[k]) for k in ("v1", "v2", "v3")])
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def read_bytes(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as stream:
        return stream.read()


GATE10_READERS = {".obj": lambda data: parse_obj(data.decode("latin-1")), ".3ds": parse_3ds, ".md2": parse_md2,
                  ".stl": parse_stl, ".3mf": parse_3mf}


def gate10_sources(root):
    """Every OBJ, 3DS, MD2, STL and 3MF model of five packages: glmark2's
    benchmark models, GLTron's cycles, Irrlicht's example media, and the
    shape gallery and printer beds of PrusaSlicer and Cura."""
    for prefix, folder in (("glmark2_", GLMARK2_MODELS), ("gltron_", GLTRON_MODELS),
                           ("irrlicht_", IRRLICHT_MEDIA), ("prusa_", PRUSA_SLICER), ("cura_", CURA_MESHES)):
        base = os.path.join(root, folder)
        models = []
        for path in matching(base, [f"*{ext}{gz}" for ext in GATE10_READERS for gz in ("", ".gz")]):
            relative = os.path.relpath(path, base)
            relative = relative[:-3] if relative.endswith(".gz") else relative
            stem, ext = os.path.splitext(relative)
            models.append((prefix + stem, *parsed(GATE10_READERS[ext.lower()], read_bytes(path))))
        yield models


def gate10_kind(name, organic=GATE10_ORGANIC):
    bare = name[5:] if name.startswith("real_") else name
    return "organic" if bare.startswith(organic) else "hard-surface"


INVENTOR_MODELS = "usr/share/inventor/data/models"
S3D_OBJECTS = "usr/share/s3d/objs"
SWEETHOME3D_JAR = "usr/share/sweethome3d/sweethome3d.jar"
QT_DATAVIS_EXAMPLES = "usr/lib/x86_64-linux-gnu/qt5/examples/datavisualization"
# gate11's organic names: the scanned heads, fruit and a mushroom, a shell,
# a shamrock, and the cat's and the snowman's parts (the flowers keep only
# their vase).
GATE11_ORGANIC = ("inventor_CyberHeads_", "inventor_food_", "inventor_shell", "inventor_shamrock",
                  "s3d_katze_", "s3d_snow_")


def gate11_sources(root):
    """Every Inventor, 3DS and OBJ model of four packages: Open Inventor's
    samples, s3d's objects, Sweet Home 3D's built-in furniture and the Qt
    Data Visualization examples' meshes."""
    for prefix, folder, ext, parse in (("inventor_", INVENTOR_MODELS, ".iv", parse_iv),
                                       ("s3d_", S3D_OBJECTS, ".3ds", parse_3ds),
                                       ("qtdatavis_", QT_DATAVIS_EXAMPLES, ".obj", GATE10_READERS[".obj"])):
        base = os.path.join(root, folder)
        yield [(prefix + os.path.relpath(path, base)[:-len(ext)], *parsed(parse, read_bytes(path)))
               for path in matching(base, [f"*{ext}"])]
    with zipfile.ZipFile(os.path.join(root, SWEETHOME3D_JAR)) as archive:
        members = sorted(n for n in archive.namelist() if n.lower().endswith(".obj"))
        yield [("sweethome3d_" + os.path.basename(m)[:-4], *parsed(GATE10_READERS[".obj"], archive.read(m)))
               for m in members]


def kind_of(name):
    """organic or hard-surface, for a gate8 name (real_ prefix or none)."""
    bare = name[5:] if name.startswith("real_") else name
    organic = bare.startswith(ORGANIC_FOLDERS) and "power" not in bare
    return "organic" if organic else "hard-surface"


def zero_ad_groups():
    """The PMD members of 0 A.D.'s archive by art/meshes folder."""
    with zipfile.ZipFile(ZERO_AD) as archive:
        names = [n for n in archive.namelist() if n.startswith("art/meshes/") and n.endswith(".pmd")]
    groups = {}
    for name in names:
        groups.setdefault(name.split("/")[2], []).append(name)
    return groups


def zero_ad_sources(folder):
    groups = zero_ad_groups()
    members = [m for group, count in ZERO_AD_DRAWN.items() for m in drawn(groups.get(group, []), count)]
    return zip_sources("0ad_", ZERO_AD, sorted(members), folder)


def zero_ad_later_sources(folder, splits):
    """0 A.D.'s members drawn for the last of `splits` (gate5 or later: none of
    skeletal, which gate4 took whole) after the draws of the ones before it."""
    groups = zero_ad_groups()
    later_groups = ZERO_AD_GATE5_DRAWN.keys()  # skeletal gate4 took whole
    members = [m for group in later_groups for m in later_draw(groups.get(group, []), zero_ad_draws(group, splits))]
    return zip_sources("0ad_", ZERO_AD, sorted(members), folder)


def openarena_sources(folder):
    """Every MD3 model of OpenArena's archives, each path once, from the last
    archive that holds it (as the game loads them: a later patch archive
    replaces a model), but the players' coarser levels of detail
    (head_1.md3, upper_2.md3: the same models decimated)."""
    latest = {}
    for archive_path in matching(OPENARENA, ("*.pk3",)):
        with zipfile.ZipFile(archive_path) as archive:
            for member in archive.namelist():
                lod = member.startswith("models/players/") and re.search(r"_[12]\.md3$", member.lower())
                if member.lower().endswith(".md3") and not lod:
                    latest[member] = archive_path
    for archive_path in sorted(set(latest.values())):
        members = sorted(m for m, a in latest.items() if a == archive_path)
        yield from zip_sources("oa_", archive_path, members, folder)


def megaglest_sources(folder):
    """One G3D file drawn from each model folder (a unit's folder holds the
    same mesh in its standing, walking and attacking poses), by one
    generator over the sorted folders."""
    folders = {}
    for path in matching(MEGAGLEST, ("*.g3d",)):
        folders.setdefault(os.path.dirname(path), []).append(path)
    rng = np.random.default_rng(GATE4_DRAW_SEED)
    paths = [files[rng.integers(len(files))] for _, files in sorted(folders.items())]
    return file_sources("mg_", MEGAGLEST, paths, folder)


def gate4_sources(folder):
    torcs = [p for p in matching(TORCS, ("*.ac", "*.acc")) if not os.path.relpath(p, TORCS).startswith("tracks")]
    return (zero_ad_sources(folder),
            file_sources("fg_", FLIGHTGEAR, drawn(matching(FLIGHTGEAR, ("*.ac",)), FLIGHTGEAR_DRAWN), folder),
            openarena_sources(folder),
            model_sources("re_", REDECLIPSE, ("*.iqm", "*.md5mesh", "*.obj", "*.md3"), folder),
            model_sources("stel_", STELLARIUM, ("*.obj", "*.obj.gz"), folder),
            megaglest_sources(folder),
            file_sources("torcs_", TORCS, torcs, folder))


def later_sources(folder, splits):
    """The 0 A.D. and FlightGear files of the last of `splits` (gate5 to gate7)."""
    flightgear = later_draw(matching(FLIGHTGEAR, ("*.ac",)), flightgear_draws(splits))
    return (zero_ad_later_sources(folder, splits), file_sources("fg_", FLIGHTGEAR, flightgear, folder))


def signature(mesh):
    """Equal for the same mesh at another scale or with other materials."""
    extent = np.ptp(mesh.positions, axis=0)
    proportions = np.round(np.sort(extent) / max(extent.max(), 1e-300), 2)
    return (mesh.vertex_count, len(mesh.faces), *proportions.tolist())


def signatures_of(folders):
    """The signatures of the prepared real_*.off meshes in `folders` (an
    earlier split's), so that a later split leaves out the same meshes
    reached through other files."""
    return {signature(read_off(path)) for folder in folders
            for path in glob.glob(os.path.join(folder, "real_*.off"))}


def accepted_by_program(mesh):
    import graph_io

    try:
        graph_io.load_mlcore().build_seam_graph(mesh.positions.astype(np.float32), mesh.faces)
    except (RuntimeError, ValueError):
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="folder for real_NAME.off")
    parser.add_argument("--names", help="writes the kept names and the counts (JSON)")
    parser.add_argument("--sources", choices=("gate2", "gate3", "gate4", "gate5", "gate6", "gate7", "gate8", "gate9",
                                                  "gate10", "gate11"),
                        default="gate2",
                        help="the packages of that test side (eval/splits.json)")
    parser.add_argument("--exclude-like", action="append", default=[], metavar="DIR",
                        help="leaves out meshes with the near-duplicate signature of a real_*.off in DIR "
                        "(an earlier split's prepared meshes); repeatable")
    parser.add_argument("--package-root", default="/",
                        help="where gate8's to gate11's packages are: / when installed, else a dpkg-deb -x tree")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    counts = {"files": 0, "usable": 0, "near_duplicates": 0, "refused": 0}
    held_before = signatures_of(args.exclude_like)
    if args.exclude_like:
        counts["held_by_earlier_splits"] = 0
    seen, names, read_by_source = set(), [], {}
    with tempfile.TemporaryDirectory() as renders:
        sources = {"gate2": lambda: (furniture_sources(), scad_sources(renders)),
                   "gate3": lambda: gate3_sources(renders), "gate4": lambda: gate4_sources(renders),
                   "gate5": lambda: later_sources(renders, ("gate4", "gate5")),
                   "gate6": lambda: later_sources(renders, ("gate4", "gate5", "gate6")),
                   "gate7": lambda: later_sources(renders, ("gate4", "gate5", "gate6", "gate7")),
                   "gate8": lambda: gate8_sources(args.package_root),
                   "gate9": lambda: gate9_sources(args.package_root),
                   "gate10": lambda: gate10_sources(args.package_root),
                   "gate11": lambda: gate11_sources(args.package_root)}[args.sources]()
        for source in sources:
            for name, positions, faces in source:
                counts["files"] += 1
                tally = read_by_source.setdefault(name.split("_")[0], {"files": 0, "usable": 0})
                tally["files"] += 1
                try:
                    mesh = prepared(positions, faces)
                except (ValueError, IndexError):
                    mesh = None
                if mesh is None:
                    continue
                counts["usable"] += 1
                tally["usable"] += 1
                key = signature(mesh)
                if key in held_before:
                    counts["held_by_earlier_splits"] += 1
                    continue
                if key in seen:
                    counts["near_duplicates"] += 1
                    continue
                seen.add(key)
                if not accepted_by_program(mesh):
                    counts["refused"] += 1
                    continue
                name = "real_" + re.sub(r"[^A-Za-z0-9_-]", "_", name)
                write_off(os.path.join(args.out, name + ".off"), mesh)
                names.append(name)
    counts["kept"] = len(names)
    counts["kept_by_source"] = {}
    for name in names:
        source = name.split("_")[1]
        counts["kept_by_source"][source] = counts["kept_by_source"].get(source, 0) + 1
    counts["read_by_source"] = read_by_source
    print(json.dumps(counts))
    if args.names:
        out = {"counts": counts, "names": names}
        if args.sources == "gate8":
            out["organic"] = [n for n in names if kind_of(n) == "organic"]
        elif args.sources == "gate9":
            out["organic"] = []
        elif args.sources == "gate10":
            out["organic"] = [n for n in names if gate10_kind(n) == "organic"]
        elif args.sources == "gate11":
            out["organic"] = [n for n in names if gate10_kind(n, GATE11_ORGANIC) == "organic"]
        with open(args.names, "w") as stream:
            json.dump(out, stream, indent=1)


if __name__ == "__main__":
    main()
