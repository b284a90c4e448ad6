#!/usr/bin/env python3
"""Samples the texture maps of exported OBJ and GLB files at their own UVs.

A reader of its own (numpy and PIL, a few lines of EXR), so that an export
whose images and UVs disagree cannot pass by agreeing with the program's
own reader.

Usage: sample_export.py TRUTH.json SCENE.obj|SCENE.glb ...

TRUTH.json says what the maps must hold; every entry is optional:
  {"resolution": [w, h],
   "tiles": {"1001": {"color": "a.raw", "normal": "b.raw", "occlusion": "c.raw"}},
   "color_ramp": {"red": [x0, x1], "green": [y0, y1]},
   "normal_tilt": {"direction": [dx, dy, dz], "from": d0, "curvature": c},
   "normal_direction": {"target": "t.obj", "median_degrees": m, "p95_degrees": p},
   "occlusion_falls_along": {"direction": [dx, dy, dz]}}
"tiles" is what the bake made, in the bake's own terms: per UDIM tile and
map a raw file of texels (RGBA bytes, or one byte for occlusion), row 0 at
v = tile v (the bottom of the tile). The others describe the target: red
and green climb from 0 to 255 along x and y over the given ranges; its
height is c * d² under a flat edit mesh, d = direction · p - d0, which tilts
the baked normal by atan(2 c d); its occlusion darkens along the direction.
"normal_direction" names the target's mesh (an OBJ, beside TRUTH.json or
by its full path): each triangle's normal-map texel, decoded in the file's
own tangent frame (a GLB's TANGENT; for an OBJ, which has none, the
MikkTSpace frame of its own normals and UVs, as a renderer builds it),
must point like the flat normal of the target triangle that the line along
the file's normal meets nearest, as the bake projects: the median and the
95th percentile of the angles within the bounds (in degrees, looser for
JPEG), and the opposite handedness must miss them by far.

Every face is sampled at the centroid of its first three UVs, in each map
the file links (or, for UDIM exports, in the tile image named
<set>_<map>.<udim>.* beside it), by the format's own convention: OBJ's v
runs up the image, glTF's down from the top row. A single texture holds
tile 1001, so only the faces of that tile are checked against it. Each
check must hold, and must fail for most faces when the image is read
upside down (else the case could not catch a flip).

Prints one line per scene file: "<file> faces=<n> color=<n> normal=<n>
occlusion=<n>" (the faces checked per map), with "normal_direction" then
" frame=<n> median=<deg> p95=<deg>" (the triangles decoded in their frame);
exits 1 on any mismatch.
"""

import json
import math
import pathlib
import re
import struct
import sys
import urllib.parse

import numpy as np
from PIL import Image

from tangent_frames import Target, decode, mikktspace, read_obj_triangles

MAPS = ("color", "normal", "occlusion")


# --- Images: rows from the top of the file, RGBA bytes -----------------------

def exr_rle_undo(data, size):
    """OpenEXR's RLE: runs of bytes, then its delta predictor and interleave."""
    out = bytearray()
    i = 0
    while i < len(data):
        count = struct.unpack_from("b", data, i)[0]
        i += 1
        if count < 0:
            out += data[i:i - count]
            i -= count
        else:
            out += bytes([data[i]]) * (count + 1)
            i += 1
    deltas = np.frombuffer(bytes(out[:size]), dtype=np.uint8).astype(np.int64)
    deltas[1:] -= 128
    t = (np.cumsum(deltas) % 256).astype(np.uint8)
    half = (size + 1) // 2
    result = np.empty(size, dtype=np.uint8)
    result[0::2] = t[:half]
    result[1::2] = t[half:]
    return result.tobytes()


def read_exr(path):
    """A tiled, one-level, FLOAT RGBA EXR without or with RLE compression."""
    data = path.read_bytes()
    if data[:4] != b"\x76\x2f\x31\x01":
        raise ValueError(f"{path}: not an EXR file")
    at = 8
    attributes = {}
    while data[at] != 0:
        end = data.index(b"\0", at)
        name = data[at:end].decode()
        type_end = data.index(b"\0", end + 1)
        type_name = data[end + 1:type_end].decode()
        size = struct.unpack_from("<i", data, type_end + 1)[0]
        attributes[name] = (type_name, data[type_end + 5:type_end + 5 + size])
        at = type_end + 5 + size
    at += 1
    x0, y0, x1, y1 = struct.unpack("<4i", attributes["dataWindow"][1])
    width, height = x1 - x0 + 1, y1 - y0 + 1
    tile_w, tile_h, _mode = struct.unpack("<IIB", attributes["tiles"][1])
    compression = attributes["compression"][1][0]
    if compression not in (0, 1):
        raise ValueError(f"{path}: compression {compression} is not read here")
    channels = []
    raw = attributes["channels"][1]
    c = 0
    while raw[c] != 0:
        end = raw.index(b"\0", c)
        channels.append((raw[c:end].decode(), struct.unpack_from("<i", raw, end + 1)[0]))
        c = end + 1 + 16
    if any(kind != 2 for _, kind in channels):
        raise ValueError(f"{path}: only FLOAT channels are read here")
    tiles_x, tiles_y = -(-width // tile_w), -(-height // tile_h)
    offsets = struct.unpack_from(f"<{tiles_x * tiles_y}Q", data, at)
    pixels = np.zeros((height, width, len(channels)), dtype=np.float32)
    for offset in offsets:
        tx, ty, _lx, _ly, size = struct.unpack_from("<5i", data, offset)
        chunk = data[offset + 20:offset + 20 + size]
        w = min(tile_w, width - tx * tile_w)
        h = min(tile_h, height - ty * tile_h)
        expected = w * h * 4 * len(channels)
        if size < expected:
            chunk = exr_rle_undo(chunk, expected)
        lines = np.frombuffer(chunk, dtype="<f4").reshape(h, len(channels), w)
        pixels[ty * tile_h:ty * tile_h + h, tx * tile_w:tx * tile_w + w, :] = lines.transpose(0, 2, 1)
    names = [name for name, _ in channels]
    rgba = np.stack([pixels[:, :, names.index(n)] if n in names else np.ones((height, width), np.float32)
                     for n in "RGBA"], axis=2)
    return np.clip(np.rint(rgba * 255.0), 0, 255).astype(np.uint8)


def read_image(path=None, data=None):
    if path is not None and path.suffix.lower() == ".exr":
        return read_exr(path)
    import io
    image = Image.open(path if path is not None else io.BytesIO(data))
    return np.asarray(image.convert("RGBA"))


def lossy(path):
    return path is not None and path.suffix.lower() in (".jpg", ".jpeg")


# --- Scenes: faces with positions, UVs and the images of their material ------

class Face:
    def __init__(self, positions, uvs, images, normals=None, tangents=None):
        self.positions = np.asarray(positions, dtype=np.float64)
        self.uvs = np.asarray(uvs, dtype=np.float64)
        self.images = images  # map -> (pixels, lossy), or None for UDIM tiles
        self.normals = None if normals is None else np.asarray(normals, dtype=np.float64)
        self.tangents = None if tangents is None else np.asarray(tangents, dtype=np.float64)  # (x, y, z, w)


def udim_images(folder):
    """{udim: {map: (pixels, lossy)}} of the files named <set>_<map>.<udim>.<ext>."""
    tiles = {}
    for path in folder.iterdir():
        match = re.fullmatch(r".*_(color|normal|occlusion)\.(\d{4})\.\w+", path.name)
        if match:
            tiles.setdefault(int(match.group(2)), {})[match.group(1)] = (read_image(path), lossy(path))
    return tiles


def read_obj(path):
    positions, uvs, normals, faces = [], [], [], []
    materials, current = {}, {}
    for line in path.read_text().splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "mtllib":
            materials = read_mtl(path.parent / " ".join(words[1:]))
        elif words[0] == "usemtl":
            current = materials.get(words[1], {})
        elif words[0] == "v":
            positions.append([float(w) for w in words[1:4]])
        elif words[0] == "vt":
            uvs.append([float(w) for w in words[1:3]])
        elif words[0] == "vn":
            normals.append([float(w) for w in words[1:4]])
        elif words[0] == "f":
            corners = [w.split("/") for w in words[1:]]
            face_normals = None
            if all(len(c) > 2 and c[2] for c in corners):
                face_normals = [normals[int(c[2]) - 1] for c in corners]
            faces.append(Face([positions[int(c[0]) - 1] for c in corners],
                              [uvs[int(c[1]) - 1] for c in corners], current or None, face_normals))
    return faces


def read_mtl(path):
    keys = {"map_Kd": "color", "bump": "normal", "map_Ka": "occlusion"}
    materials, current = {}, None
    for line in path.read_text().splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "newmtl":
            current = materials.setdefault(words[1], {})
        elif words[0] in keys and current is not None:
            image = path.parent / line.strip()[len(words[0]):].strip()
            current[keys[words[0]]] = (read_image(image), lossy(image))
    return materials


def node_matrix(node):
    if "matrix" in node:
        return np.asarray(node["matrix"], dtype=np.float64).reshape(4, 4).T
    t = node.get("translation", [0, 0, 0])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    s = node.get("scale", [1, 1, 1])
    r = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                  [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                  [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    m = np.eye(4)
    m[:3, :3] = r * np.asarray(s)
    m[:3, 3] = t
    return m


def read_glb(path):
    data = path.read_bytes()
    magic, _version, _length = struct.unpack_from("<III", data, 0)
    if magic != 0x46546C67:
        raise ValueError(f"{path}: not a GLB file")
    json_length, _ = struct.unpack_from("<II", data, 12)
    doc = json.loads(data[20:20 + json_length])
    at = 20 + json_length
    binary = b""
    if at < len(data):
        bin_length, _ = struct.unpack_from("<II", data, at)
        binary = data[at + 8:at + 8 + bin_length]

    def accessor(index):
        a = doc["accessors"][index]
        view = doc["bufferViews"][a["bufferView"]]
        dtype = {5121: np.uint8, 5123: np.uint16, 5125: np.uint32, 5126: np.float32}[a["componentType"]]
        width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[a["type"]]
        start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
        item = np.dtype(dtype).itemsize * width
        stride = view.get("byteStride", item)
        rows = [np.frombuffer(binary, dtype=dtype, count=width, offset=start + i * stride) for i in range(a["count"])]
        return np.asarray(rows).reshape(a["count"], width)

    def texture(ref):
        if ref is None:
            return None
        image = doc["images"][doc["textures"][ref["index"]]["source"]]
        if "uri" in image:
            file = path.parent / urllib.parse.unquote(image["uri"])
            return (read_image(file), lossy(file))
        view = doc["bufferViews"][image["bufferView"]]
        start = view.get("byteOffset", 0)
        return (read_image(data=binary[start:start + view["byteLength"]]), image.get("mimeType") == "image/jpeg")

    def material_images(index):
        if index is None:
            return None
        m = doc["materials"][index]
        found = {"color": texture(m.get("pbrMetallicRoughness", {}).get("baseColorTexture")),
                 "normal": texture(m.get("normalTexture")), "occlusion": texture(m.get("occlusionTexture"))}
        found = {k: v for k, v in found.items() if v is not None}
        return found or None

    faces = []

    def visit(node_index, parent):
        node = doc["nodes"][node_index]
        matrix = parent @ node_matrix(node)
        for primitive in doc["meshes"][node["mesh"]]["primitives"] if "mesh" in node else []:
            attributes = primitive["attributes"]
            positions = accessor(attributes["POSITION"]).astype(np.float64)
            positions = (np.c_[positions, np.ones(len(positions))] @ matrix.T)[:, :3]
            uvs = accessor(attributes["TEXCOORD_0"]).astype(np.float64)
            # Normals and tangents as a renderer takes them: the normal
            # matrix of the node, the tangent by its linear part, w kept.
            linear = matrix[:3, :3]
            normals = tangents = None
            if "NORMAL" in attributes:
                normals = accessor(attributes["NORMAL"]).astype(np.float64) @ np.linalg.inv(linear)
            if "TANGENT" in attributes:
                tangents = accessor(attributes["TANGENT"]).astype(np.float64)
                tangents[:, :3] = tangents[:, :3] @ linear.T
            indices = accessor(primitive["indices"]).ravel()
            images = material_images(primitive.get("material"))
            for t in range(0, len(indices), 3):
                corner = indices[t:t + 3]
                faces.append(Face(positions[corner], uvs[corner], images,
                                  None if normals is None else normals[corner],
                                  None if tangents is None else tangents[corner]))
        for child in node.get("children", []):
            visit(child, matrix)

    scene = doc["scenes"][doc.get("scene", 0)]
    for root in scene["nodes"]:
        visit(root, np.eye(4))
    return faces


# --- Checks ------------------------------------------------------------------

def load_truth(path):
    truth = json.loads(path.read_text())
    tiles = {}
    if "tiles" in truth:
        w, h = truth["resolution"]
        for udim, maps in truth["tiles"].items():
            tiles[int(udim)] = {}
            for name, file in maps.items():
                raw = np.fromfile(path.parent / file, dtype=np.uint8)
                tiles[int(udim)][name] = raw.reshape(h, w, 4) if name != "occlusion" else raw.reshape(h, w, 1)
    truth["tiles"] = tiles
    if "normal_direction" in truth:
        truth["target"] = Target(read_obj_triangles(path.parent / truth["normal_direction"]["target"]))
    return truth


def sample_top_down(pixels, s, t):
    """The texel at (s, t), t measured down from the top row; repeats."""
    h, w = pixels.shape[:2]
    s, t = s - math.floor(s), t - math.floor(t)
    return pixels[min(int(t * h), h - 1), min(int(s * w), w - 1)]


def correlation(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    if len(a) < 3 or a.std() == 0 or b.std() == 0:
        return 0.0
    return float(np.corrcoef(a, b)[0, 1])


class Expectations:
    """What a sample must be: the truth texel of the bake, and what the
    target's description says of the colour and the normal at the face's
    position. Each check answers a complaint or None."""

    def __init__(self, truth):
        self.truth = truth

    def complaints(self, name, got, where, lossy):
        udim, texel, position = where
        found = []
        tiles = self.truth["tiles"]
        channels = 1 if name == "occlusion" else 3
        if tiles:
            want = tiles[udim][name][texel].astype(int)
            if np.abs(got[:channels] - want[:channels]).max() > (24 if lossy else 1):
                found.append(f"sampled {got[:channels].tolist()}, the bake made {want[:channels].tolist()} there")
        ramp = self.truth.get("color_ramp")
        if name == "color" and ramp:
            red = 255.0 * (position[0] - ramp["red"][0]) / (ramp["red"][1] - ramp["red"][0])
            green = 255.0 * (position[1] - ramp["green"][0]) / (ramp["green"][1] - ramp["green"][0])
            slack = 8 + (12 if lossy else 0)
            if abs(got[0] - red) > slack or abs(got[1] - green) > slack:
                found.append(f"colour {got[:3].tolist()}, the target has ({red:.0f}, {green:.0f}) there")
        tilt = self.truth.get("normal_tilt")
        if name == "normal" and tilt:
            # The target's height is curvature * d²: its slope tilts the
            # normal by atan(2 curvature d) from the flat edit mesh's,
            # whichever way the tangents turn.
            d = float(np.dot(tilt["direction"], position)) - tilt["from"]
            want = math.sin(math.atan(2.0 * tilt["curvature"] * d))
            have = math.hypot((got[0] - 127.5) / 127.5, (got[1] - 127.5) / 127.5)
            if abs(have - want) > 0.05 + (0.1 if lossy else 0):
                found.append(f"normal {got[:3].tolist()} tilts {have:.3f}, the target's {want:.3f} there")
        return found

    def per_face(self, name):
        """Whether `name` has a check of each face's sample."""
        return bool(self.truth["tiles"]) or {"color": "color_ramp", "normal": "normal_tilt"}.get(name) in self.truth

    def occlusion_direction(self):
        falls = self.truth.get("occlusion_falls_along")
        return None if falls is None else falls["direction"]


# --- Normals decoded in the file's own tangent frames -------------------------

def fan(face):
    """The triangles a reader makes of the face, as corner numbers."""
    return [(0, k, k + 1) for k in range(1, len(face.positions) - 1)]


def corner_frames(faces, gltf):
    """Per face, per corner (nx, ny, nz, tx, ty, tz, w): a glTF file's own
    tangents; for an OBJ, which has none, the MikkTSpace tangents of its
    positions, normals and UVs as they stand (v up the image), the frame a
    renderer builds for it. None when the file lacks what that needs."""
    if any(f.normals is None or (gltf and f.tangents is None) for f in faces):
        return None
    if gltf:
        return [np.c_[f.normals, f.tangents] for f in faces]
    triangles = [(n, list(corners)) for n, f in enumerate(faces) for corners in fan(f)]

    def soup(attribute):
        return np.concatenate([getattr(faces[n], attribute)[corners] for n, corners in triangles])
    tangents = mikktspace(soup("positions"), soup("normals"), soup("uvs"))
    frames = [np.zeros((len(f.positions), 7)) for f in faces]
    for k, (n, corners) in enumerate(triangles):
        frames[n][corners] = np.c_[faces[n].normals[corners], tangents[3 * k:3 * k + 3]]
    return frames


def frame_samples(face, frames, pixels, gltf):
    """Per triangle of the face: the texel under its UV centroid, and the
    place, normal, tangent and sign of the file's frame at that texel's
    centre, where a renderer sampling it would decode it."""
    h, w = pixels.shape[:2]
    found = []
    for corners in fan(face):
        corners = list(corners)
        uv = face.uvs[corners]
        s, t = uv.mean(axis=0)
        t = t if gltf else 1.0 - t  # measured down from the top row
        column, row = min(int((s - math.floor(s)) * w), w - 1), min(int((t - math.floor(t)) * h), h - 1)
        s_c, t_c = math.floor(s) + (column + 0.5) / w, math.floor(t) + (row + 0.5) / h
        centre = np.array([s_c, t_c if gltf else 1.0 - t_c])
        l1, l2 = np.linalg.solve(np.array([uv[1] - uv[0], uv[2] - uv[0]]).T, centre - uv[0])
        weights = np.array([1.0 - l1 - l2, l1, l2])
        frame = weights @ frames[corners]
        found.append((pixels[row, column], weights @ face.positions[corners], frame[:3], frame[3:6],
                      frames[corners[0]][6]))
    return found


def frame_complaints(samples, target, bounds, lossy):
    """The angles between the target's normals and the samples decoded in
    their frames, their median and 95th percentile against the bounds, and
    whether the opposite handedness would have failed them. Samples whose
    line meets no target are left out."""
    positions = np.array([s[1] for s in samples])
    normals = np.array([s[2] / np.linalg.norm(s[2]) for s in samples])
    wants = target.normals_along(positions, normals)
    angles = []
    for (texel, _, normal, tangent, sign), want in zip(samples, wants):
        if np.isnan(want[0]):
            continue
        angles.append([math.degrees(math.acos(min(max(float(decode(texel, tangent, normal, w) @ want), -1.0), 1.0)))
                       for w in (sign, -sign)])
    if not angles:
        return ["normals: no sample of the normal map met the target"], ""
    angles = np.asarray(angles)
    median, high = np.median(angles[:, 0]), np.percentile(angles[:, 0], 95)
    want_median = bounds["median_degrees"] + (1.0 if lossy else 0.0)
    want_high = bounds["p95_degrees"] + (2.0 if lossy else 0.0)
    found = []
    if median > want_median or high > want_high:
        found.append(f"normals decoded in the file's own tangent frames are {median:.2f} degrees off the target's"
                     f" (median), {high:.2f} (95th percentile); at most {want_median} and {want_high} expected")
    if np.median(angles[:, 1]) <= 2.0 * want_median:
        found.append(f"the opposite handedness is only {np.median(angles[:, 1]):.2f} degrees off (median);"
                     " the case is too symmetric to tell")
    return found, f" frame={len(angles)} median={median:.2f} p95={high:.2f}"


def check_file(path, truth):
    gltf = path.suffix.lower() == ".glb"
    faces = read_glb(path) if gltf else read_obj(path)
    tiles = udim_images(path.parent)
    expect = Expectations(truth)
    res_w, res_h = truth.get("resolution", (1, 1))
    checked = {m: 0 for m in MAPS}
    flipped_ok = {m: 0 for m in MAPS}
    occlusion = {"along": [], "got": [], "flipped": []}
    errors = []
    direction = truth.get("normal_direction")
    frames = corner_frames(faces, gltf) if direction else None
    if direction and frames is None:
        errors.append("normals: the file lacks the normals (glTF: or the tangents) to decode its normal map")
    frame_samples_taken, frame_lossy = [], False
    for number, face in enumerate(faces):
        # The centroid of the face's first three corners: inside the face,
        # and never on a texel's edge for the grids this is run on.
        u, v_file = face.uvs[:3].mean(axis=0)
        # The bake's v runs up; glTF's runs down from the top.
        v = 1.0 - v_file if gltf else v_file
        tile_u, tile_v = math.floor(u), math.floor(v)
        udim = 1001 + tile_u + 10 * tile_v
        if face.images is not None:
            if udim != 1001:
                continue
            images = face.images
        else:
            images = tiles.get(udim, {})
        if truth["tiles"] and udim not in truth["tiles"]:
            errors.append(f"face {number}: UV ({u:.4f}, {v_file:.4f}) lies in tile {udim}, which was not baked")
            continue
        fu, fv = u - tile_u, v - tile_v
        texel = (min(int(fv * res_h), res_h - 1), min(int(fu * res_w), res_w - 1))
        position = face.positions[:3].mean(axis=0)
        where = (udim, texel, position)
        for name in MAPS:
            if name not in images:
                continue
            pixels, is_lossy = images[name]
            # OBJ's v = 0 is the bottom row, glTF's v = 0 the top one.
            t = v_file if gltf else 1.0 - v_file
            got = sample_top_down(pixels, u, t).astype(int)
            flipped = sample_top_down(pixels, u, 1.0 - t).astype(int)
            checked[name] += 1
            if name == "normal" and frames is not None:
                frame_samples_taken += frame_samples(face, frames[number], pixels, gltf)
                frame_lossy = frame_lossy or is_lossy
            if name == "occlusion" and expect.occlusion_direction() is not None:
                occlusion["along"].append(float(np.dot(expect.occlusion_direction(), position)))
                occlusion["got"].append(got[0])
                occlusion["flipped"].append(flipped[0])
            if expect.per_face(name) and not expect.complaints(name, flipped, where, is_lossy):
                flipped_ok[name] += 1
            for complaint in expect.complaints(name, got, where, is_lossy):
                errors.append(f"face {number} at ({position[0]:.3f}, {position[1]:.3f}) {name}: {complaint}"
                              f" (UV {u:.4f}, {v_file:.4f})")
    if occlusion["along"]:
        # The target darkens its occlusion along the direction: so must the
        # samples, and upside down they must not.
        straight = correlation(occlusion["along"], occlusion["got"])
        flipped = correlation(occlusion["along"], occlusion["flipped"])
        if straight > -0.8:
            errors.append(f"occlusion: correlation {straight:.2f} with the direction it falls along, expected below -0.8")
        if flipped < -0.5:
            errors.append(f"occlusion: correlation {flipped:.2f} upside down too; the bake is too symmetric to tell")
    for name in MAPS:
        # A fixture that reads the same upside down could not catch a flip.
        if checked[name] and flipped_ok[name] * 2 > checked[name]:
            errors.append(f"{name}: {flipped_ok[name]} of {checked[name]} faces also match upside down;"
                          " the bake is too symmetric to tell")
    summary = ""
    if frames is not None:
        found, summary = frame_complaints(frame_samples_taken, truth["target"], direction, frame_lossy)
        errors += found
    print(f"{path} faces={len(faces)} " + " ".join(f"{m}={checked[m]}" for m in MAPS) + summary)
    for error in errors[:20]:
        print(f"{path}: {error}", file=sys.stderr)
    if len(errors) > 20:
        print(f"{path}: ... {len(errors) - 20} more", file=sys.stderr)
    return not errors


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    truth = load_truth(pathlib.Path(argv[1]))
    ok = True
    for file in argv[2:]:
        ok = check_file(pathlib.Path(file), truth) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
