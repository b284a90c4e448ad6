"""Readers for model formats that no converter on the machine reads
without installing one: AC3D's text files (.ac), Autodesk 3DS binaries
(.3ds) and Open Inventor scenes (.iv, binary or text). Each returns every
object's positions and polygons in one list, in world space (AC3D's nested
`loc`/`rot`, 3DS objects stored in world space already; Inventor's
transforms are not applied, each shape keeping its own vertices), so the
preparation can weld them and keep the largest piece.
"""

import re
import struct

import numpy as np


def parse_ac(text):
    """Positions and polygon faces of an AC3D file; lines (SURF type 1 and
    2) are not faces and are left out. A vertex is a row vector: an
    object's `rot` multiplies it from the right, as AC3D's own loaders do."""
    lines = iter(text.splitlines())
    if not next(lines, "").startswith("AC3D"):
        raise ValueError("not an AC3D file")
    try:
        return _read_ac_objects(lines)
    except StopIteration as error:
        raise ValueError("AC3D file ends inside an object") from error


def _read_ac_objects(lines):
    positions, faces = [], []
    # (kids still to read, world rotation, world translation) per open object
    stack = [[1, np.eye(3), np.zeros(3)]]
    for line in lines:
        words = line.split()
        if not words or words[0] != "OBJECT":
            continue
        while stack and stack[-1][0] == 0:
            stack.pop()
        if not stack:
            break
        stack[-1][0] -= 1
        _, parent_rot, parent_loc = stack[-1]
        rot, loc, first = np.eye(3), np.zeros(3), len(positions)
        for line in lines:
            words = line.split()
            if not words:
                continue
            if words[0] == "rot":
                rot = np.array([float(w) for w in words[1:10]]).reshape(3, 3)
            elif words[0] == "loc":
                loc = np.array([float(w) for w in words[1:4]])
            elif words[0] == "numvert":
                world_rot, world_loc = rot @ parent_rot, loc @ parent_rot + parent_loc
                for _ in range(int(words[1])):
                    local = np.array([float(w) for w in next(lines).split()[:3]])
                    positions.append(local @ world_rot + world_loc)
            elif words[0] == "SURF":
                kind = int(words[1], 0) & 0xF
                refs = next(lines).split()
                while refs and refs[0] != "refs":
                    refs = next(lines).split()
                corners = [first + int(next(lines).split()[0]) for _ in range(int(refs[1]))]
                if kind == 0:
                    faces.append(corners)
            elif words[0] == "kids":
                stack.append([int(words[1]), rot @ parent_rot, loc @ parent_rot + parent_loc])
                break
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def _chunks(data, start, end):
    """(id, body start, body end) of the 3DS chunks between start and end."""
    at = start
    while at + 6 <= end:
        ident, length = struct.unpack_from("<HI", data, at)
        if length < 6 or at + length > end:
            raise ValueError("3DS chunk runs past its parent")
        yield ident, at + 6, at + length
        at += length


def parse_3ds(data):
    """Positions and triangles of every triangle-mesh object of a 3DS file."""
    main = next(iter(_chunks(data, 0, len(data))), None)
    if main is None or main[0] != 0x4D4D:
        raise ValueError("not a 3DS file")
    positions, faces = [], []
    for ident, start, end in _chunks(data, main[1], main[2]):
        if ident != 0x3D3D:
            continue
        for obj, obj_start, obj_end in _chunks(data, start, end):
            if obj != 0x4000:
                continue
            name_end = data.index(b"\0", obj_start, obj_end) + 1
            for mesh, mesh_start, mesh_end in _chunks(data, name_end, obj_end):
                if mesh == 0x4100:
                    _read_trimesh(data, mesh_start, mesh_end, positions, faces)
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def _read_trimesh(data, start, end, positions, faces):
    first = len(positions)
    for ident, body, _ in _chunks(data, start, end):
        (count,) = struct.unpack_from("<H", data, body)
        if ident == 0x4110:
            positions.extend(np.frombuffer(data, "<f4", 3 * count, body + 2).reshape(-1, 3).tolist())
        elif ident == 0x4120:
            table = np.frombuffer(data, "<u2", 4 * count, body + 2).reshape(-1, 4)[:, :3]
            faces.extend((table.astype(np.int64) + first).tolist())


# Inventor's multiple-value fields a shape reads, with their values' width
# in 32-bit words, and the fields that only need skipping in a binary file.
_IV_COORDINATES = {"point": 3, "vertex": 3}
_IV_TOPOLOGY = {"coordIndex": 1, "numVertices": 1}
_IV_SKIPPED = {"normal": 3, "vector": 3, "texCoord": 2, "orderedRGBA": 1, "normalIndex": 1,
               "materialIndex": 1, "textureCoordIndex": 1, "diffuseColor": 3}
# The widths of the other nodes' points.
_IV_OTHER_POINTS = {"TextureCoordinate2": 2, "ProfileCoordinate2": 2, "ProfileCoordinate3": 3, "Coordinate4": 4}
_IV_ROWS = ("verticesPerRow", "verticesPerColumn", "startIndex")
_IV_SHAPES = ("IndexedFaceSet", "IndexedTriangleStripSet", "FaceSet", "TriangleStripSet", "QuadMesh")


def parse_iv(data):
    """Positions and polygons of every polygon shape of an Open Inventor
    file: indexed and plain face sets, triangle strips (as triangles) and
    quad meshes, each over the coordinates (Coordinate3 or VertexProperty)
    last given before its face list."""
    header = data[:data.find(b"\n") + 1]
    if not header.startswith(b"#Inventor V"):
        raise ValueError("not an Inventor file")
    binary = b"binary" in header
    events = _iv_binary_events(data, (len(header) + 3) // 4 * 4) if binary else _iv_text_events(
        data[len(header):].decode("latin-1"))
    positions, faces = [], []
    shape, coordinates = None, None
    for name, values in events:
        if name in _IV_SHAPES:
            _iv_shape_faces(shape, positions, faces)
            shape = {"kind": name}
        elif name in _IV_COORDINATES:
            coordinates = np.asarray(values, dtype=np.float64).reshape(-1, 3)
        elif shape is not None and (name in _IV_TOPOLOGY or name in _IV_ROWS):
            shape[name] = [int(v) for v in values]
            shape["coordinates"] = coordinates
    _iv_shape_faces(shape, positions, faces)
    return np.array(positions, dtype=np.float64).reshape(-1, 3), faces


def _iv_binary_events(data, at):
    """(name, values) of a binary Inventor file: every name string, with the
    values that follow the fields a shape reads. Names are 32-bit lengths and
    padded bytes; values are big-endian 32-bit words, a count first."""
    node = None
    while at + 4 <= len(data):
        (length,) = struct.unpack_from(">I", data, at)
        name = data[at + 4:at + 4 + length]
        if not 0 < length <= 64 or not re.fullmatch(rb"[A-Za-z_][A-Za-z0-9_]*", name):
            at += 4
            continue
        name = name.decode()
        at += 4 + (length + 3) // 4 * 4
        node = name if re.match("[A-Z][a-z]", name) else node
        if name == "point" and node != "Coordinate3":
            name = "other_point"  # a texture's or a profile's, of another width
        if name in _IV_ROWS:
            yield name, struct.unpack_from(">i", data, at)
            at += 4
            continue
        width = {**_IV_COORDINATES, **_IV_TOPOLOGY, **_IV_SKIPPED}.get(name)
        if name == "other_point":
            width = _IV_OTHER_POINTS.get(node)
        if width is None:
            yield name, ()
            continue
        (count,) = struct.unpack_from(">I", data, at)
        kind = ">f4" if name in _IV_COORDINATES else ">i4"
        values = np.frombuffer(data, kind, count * width, at + 4)
        at += 4 + 4 * count * width
        yield name, values


def _iv_text_events(text):
    """The same events from a text Inventor file: a value list in brackets
    or, for one value, bare numbers."""
    tokens = re.findall(r"#[^\n]*|\"[^\"]*\"|[A-Za-z_][A-Za-z0-9_]*|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[\[\]]",
                        text)
    tokens = [t for t in tokens if t[0] not in "#\""]
    at, node = 0, None
    while at < len(tokens):
        name = tokens[at]
        at += 1
        node = name if re.match("[A-Z][a-z]", name) else node
        if name == "point" and node != "Coordinate3":
            name = "other_point"
        width = 1 if name in _IV_ROWS else {**_IV_COORDINATES, **_IV_TOPOLOGY}.get(name)
        if width is None:
            yield name, ()
            continue
        if at < len(tokens) and tokens[at] == "[":
            end = tokens.index("]", at)
            values, at = tokens[at + 1:end], end + 1
        else:
            values, at = tokens[at:at + width], at + width
        yield name, [float(v) for v in values]


def _iv_shape_faces(shape, positions, faces):
    """Appends one shape's vertices and polygons."""
    if shape is None or shape.get("coordinates") is None:
        return
    first = len(positions)
    points = shape["coordinates"]
    positions.extend(points.tolist())
    kind = shape["kind"]
    if kind == "QuadMesh":
        rows, columns = shape.get("verticesPerRow", [0])[0], shape.get("verticesPerColumn", [0])[0]
        start = shape.get("startIndex", [0])[0]
        grid = np.arange(start, start + rows * columns).reshape(columns, rows) if rows * columns else None
        if grid is None or grid.max() >= len(points):
            return
        for r in range(columns - 1):
            for c in range(rows - 1):
                faces.append([first + int(grid[r, c]), first + int(grid[r, c + 1]),
                              first + int(grid[r + 1, c + 1]), first + int(grid[r + 1, c])])
        return
    runs = _iv_runs(shape, len(points))
    for run in runs:
        if any(not 0 <= i < len(points) for i in run):
            raise ValueError("Inventor face refers to a missing vertex")
        if kind.endswith("TriangleStripSet"):
            for k in range(len(run) - 2):
                a, b, c = run[k:k + 3]
                faces.append([first + a, first + b, first + c] if k % 2 == 0 else [first + b, first + a, first + c])
        elif len(run) >= 3:
            faces.append([first + i for i in run])


def _iv_runs(shape, point_count):
    """The vertex lists of a face or strip set: its index list parted at
    each -1, or, unindexed, consecutive vertices by numVertices (-1: the
    rest)."""
    if shape["kind"].startswith("Indexed"):
        runs = [[]]
        for i in shape.get("coordIndex", []):
            if i < 0:
                runs.append([])
            else:
                runs[-1].append(i)
        return runs
    at = shape.get("startIndex", [0])[0]
    runs = []
    for count in shape.get("numVertices", [-1]):
        count = point_count - at if count < 0 else count
        runs.append(list(range(at, at + count)))
        at += count
    return runs
