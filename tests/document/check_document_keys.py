#!/usr/bin/env python3
"""Reads a plain document file with the msgpack module (an independent
MessagePack reader) and checks its top-level structure. Prints "ok" and
exits 0 when the structure is as expected; prints the fault and exits 1.
Exits 77 when the msgpack module is missing (the caller skips)."""
import sys

try:
    import msgpack
except ImportError:
    sys.exit(77)


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    doc = msgpack.unpackb(data, raw=False, strict_map_key=False)
    assert list(doc.keys()) == ["model"], doc.keys()
    model = doc["model"]
    assert list(model.keys()) == ["objects", "texture_sets", "active_object", "viewport_layout",
                                  "export_configuration"], model.keys()
    objects = model["objects"]
    assert len(objects) == int(sys.argv[2]), len(objects)
    assert list(objects[0].keys()) == ["name", "visibility_mute", "visibility_solo", "editmesh", "target",
                                       "snap_settings", "texture_set_index"], objects[0].keys()
    assert objects[0]["name"] == "Cube"
    assert isinstance(objects[0]["editmesh"]["source_mesh"]["topology"]["hcon"], bytes)
    assert "sharp_edge_theshold" in model["texture_sets"][0]["bake_settings"]
    assert model["texture_sets"][0]["bake_settings"]["sharp_edge_theshold"] == [0.75]
    assert model["export_configuration"]["texture_set_output"] == "SingleExtermalTexture"
    assert len(model["viewport_layout"]["distributions"]) == 3
    print("ok")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as e:  # noqa: BLE001 - any fault is a failed check
        print(f"fault: {e!r}")
        sys.exit(1)
