# Run by scripts/make-bench-meshes inside Blender: loads an OFF mesh, cuts
# each triangle in four `cuts` times, gives it smooth shading and a UV
# unwrap as a modeller's mesh has, and exports it as glTF (separate .bin),
# GLB and binary FBX with the exporters' defaults.
import sys

import bpy


def read_off(path):
    with open(path) as f:
        words = [w for line in f for w in line.split("#", 1)[0].split()]
    if words[0] != "OFF":
        raise ValueError(f"{path} is not an OFF file")
    nv, nf = int(words[1]), int(words[2])
    at = 4
    vertices = [tuple(float(w) for w in words[at + 3 * i:at + 3 * i + 3]) for i in range(nv)]
    at += 3 * nv
    faces = []
    for _ in range(nf):
        n = int(words[at])
        faces.append(tuple(int(w) for w in words[at + 1:at + 1 + n]))
        at += 1 + n
    return vertices, faces


def main():
    source, cuts, stem = sys.argv[sys.argv.index("--") + 1:]
    bpy.ops.wm.read_factory_settings(use_empty=True)
    vertices, faces = read_off(source)
    mesh = bpy.data.meshes.new("Mesh")
    mesh.from_pydata(vertices, [], faces)
    mesh.update()
    obj = bpy.data.objects.new("Mesh", mesh)
    bpy.context.scene.collection.objects.link(obj)
    bpy.context.view_layer.objects.active = obj
    obj.select_set(True)
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    for _ in range(int(cuts)):
        bpy.ops.mesh.subdivide(number_cuts=1)
    bpy.ops.uv.smart_project()
    bpy.ops.object.mode_set(mode="OBJECT")
    bpy.ops.object.shade_smooth()
    bpy.ops.export_scene.gltf(filepath=stem + ".gltf", export_format="GLTF_SEPARATE")
    bpy.ops.export_scene.gltf(filepath=stem + ".glb", export_format="GLB")
    bpy.ops.export_scene.fbx(filepath=stem + ".fbx")
    print(f"bench mesh {stem}: {len(obj.data.polygons)} triangles")


main()
