"""Writes safetensors images the way the program's embedded models are laid
out: a compact JSON header with the tensors in ascending size (ties keep the
given order), space-padded to a fixed header length, then little-endian F32
data. Standard library only."""

import hashlib
import json
import struct


def opaque_name(model, role):
    """The stored name of a tensor: the first 16 bytes of SHA-256 of
    "mdl/<model>/<role>", in hex. The C++ loaders derive it the same way."""
    return hashlib.sha256(f"mdl/{model}/{role}".encode()).hexdigest()[:32]


def build_image(tensors, header_bytes=None):
    """tensors: list of (name, shape, flat list of floats), or of (name,
    shape, bytes, "U8") for a byte tensor. Returns bytes."""
    order = sorted(range(len(tensors)), key=lambda i: (_count(tensors[i][1]), i))
    header = {}
    data = bytearray()
    for i in order:
        name, shape, values = tensors[i][:3]
        dtype = tensors[i][3] if len(tensors[i]) > 3 else "F32"
        if len(values) != _count(shape):
            raise ValueError(f"{name}: {len(values)} values for shape {shape}")
        begin = len(data)
        data += bytes(values) if dtype == "U8" else struct.pack(f"<{len(values)}f", *values)
        header[name] = {"dtype": dtype, "shape": list(shape), "data_offsets": [begin, len(data)]}
    text = json.dumps(header, separators=(",", ":")).encode()
    if header_bytes is not None:
        if len(text) > header_bytes:
            raise ValueError(f"header of {len(text)} bytes exceeds {header_bytes}")
        text += b" " * (header_bytes - len(text))
    return struct.pack("<Q", len(text)) + text + bytes(data)


def read_image(blob):
    """Inverse of build_image: {name: (shape, list of floats)}."""
    (length,) = struct.unpack_from("<Q", blob, 0)
    header = json.loads(blob[8:8 + length])
    base = 8 + length
    result = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        if info["dtype"] == "U8":
            result[name] = (info["shape"], list(blob[base + begin:base + end]))
            continue
        count = (end - begin) // 4
        result[name] = (info["shape"], list(struct.unpack_from(f"<{count}f", blob, base + begin)))
    return result


def _count(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def shape_table(model):
    """The tensors of one model in tools/ml/common/shapes.json, and its record."""
    import os
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "shapes.json")
    with open(path) as f:
        record = json.load(f)[model]
    return record["tensors"], record


def build_model_image(model, values):
    """The image of one model of shapes.json: every tensor under its stored
    name, with values[role] or zeros; checked against the table's file size."""
    tensors, record = shape_table(model)
    stored = []
    for t in tensors:
        given = values.get(t["name"])
        stored.append((opaque_name(model, t["name"]), t["shape"], [0.0] * _count(t["shape"]) if given is None else given))
    blob = build_image(stored, record["header_bytes"])
    if len(blob) != record["file_bytes"]:
        raise SystemExit(f"{model}: {len(blob)} bytes, expected {record['file_bytes']}")
    return blob


def update_manifest(manifest_path, name, blob, kind):
    """Sets (or appends) the manifest entry of one file, keeping the others."""
    with open(manifest_path) as f:
        manifest = json.load(f)
    entry = {"name": name, "kind": kind, "size": len(blob), "sha256": hashlib.sha256(blob).hexdigest()}
    files = manifest["files"]
    for i, old in enumerate(files):
        if old["name"] == name:
            files[i] = entry
            break
    else:
        files.append(entry)
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")


def write_outputs(args, outputs, kind):
    """outputs: {file name: bytes}. Writes each beside --output-dir and, unless
    --manifest is empty, records it in the manifest."""
    import os
    for name, blob in outputs.items():
        with open(os.path.join(args.output_dir, name), "wb") as f:
            f.write(blob)
        if args.manifest:
            update_manifest(args.manifest, name, blob, kind)


def standard_arguments(description):
    import argparse
    import os
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--output-dir", default=os.path.join(root, "assets", "models"))
    parser.add_argument("--manifest", default=os.path.join(root, "assets", "models", "MANIFEST.json"),
                        help="manifest to update; empty to leave it alone")
    return parser
