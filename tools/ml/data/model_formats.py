"""Readers for two model formats that no converter on the machine reads
without installing one: AC3D's text files (.ac) and Autodesk 3DS binaries
(.3ds). Each returns every object's positions and polygons in one list, in
world space (AC3D's nested `loc`/`rot`, 3DS objects stored in world space
already), so the preparation can weld them and keep the largest piece.
"""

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
