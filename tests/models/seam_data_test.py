"""The seam gate's data: the organic creature generator and its mesher, the
readers of the game model formats, the kind each gate mesh is reported
under, and the gate's chart bound with xatlas's cut as a reference. Needs
numpy and the tests/oracles node packages (scripts/setup installs both)."""

import io
import os
import struct
import sys
import unittest
import zipfile

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tools", "ml", sub) for sub in ("data", "seam", "eval")]

import debian_meshes  # noqa: E402
import model_formats  # noqa: E402
import organic_meshes  # noqa: E402
import metrics  # noqa: E402
import seam_eval  # noqa: E402
import seam_gate  # noqa: E402
import xatlas_seams  # noqa: E402
from polymesh import PolyMesh  # noqa: E402
from procedural import voxel_surface  # noqa: E402


def enclosed_volume(mesh):
    """Positive for a closed surface whose faces turn outwards."""
    p = mesh.positions
    return sum(float(np.dot(p[f[0]], np.cross(p[f[i]], p[f[i + 1]]))) / 6.0
               for f in mesh.faces for i in range(1, len(f) - 1))


def euler(mesh):
    return mesh.vertex_count - mesh.edge_count + len(mesh.faces)


class SurfaceNetTest(unittest.TestCase):
    def test_sphere_is_one_closed_outward_surface(self):
        axis = np.linspace(-1.5, 1.5, 25)
        grid = np.stack(np.meshgrid(axis, axis, axis, indexing="ij"), axis=-1)
        step = float(axis[1] - axis[0])
        mesh = organic_meshes.surface_net(np.linalg.norm(grid, axis=-1) - 1.0, axis[[0, 0, 0]], step)
        self.assertTrue(mesh.interior_mask().all())
        self.assertTrue(mesh.is_manifold())
        self.assertEqual(2, euler(mesh))
        # Vertices on the unit sphere to within a cell, and the volume of
        # the ball (a flipped orientation would make it negative).
        radii = np.linalg.norm(mesh.positions, axis=1)
        self.assertLess(float(np.abs(radii - 1.0).max()), step)
        self.assertAlmostEqual(4.0 / 3.0 * np.pi, enclosed_volume(mesh), delta=0.15)

    def test_sheets_pinched_at_an_edge_or_a_corner_are_parted(self):
        # Two cubes meeting along one edge give an edge of four faces, two
        # meeting at one corner a vertex of two fans: what surface nets
        # make where a gap is narrower than a cell.
        for name, cells in (("edge", [(0, 0, 0), (1, 1, 0)]), ("corner", [(0, 0, 0), (1, 1, 1)])):
            with self.subTest(name):
                pinched = voxel_surface(cells, 1)
                self.assertFalse(pinched.is_manifold())
                parted = organic_meshes.split_pinches(pinched)
                self.assertTrue(parted.is_manifold())
                self.assertTrue(parted.interior_mask().all())
                self.assertEqual(2, len(parted.components()))
                self.assertEqual(len(pinched.faces), len(parted.faces))
                np.testing.assert_allclose(2.0, enclosed_volume(parted))


class OrganicMeshTest(unittest.TestCase):
    def test_creatures_are_closed_outward_manifolds_of_every_kind(self):
        kinds = set()
        for seed in range(12):
            mesh, recipe = organic_meshes.make_organic(seed)
            with self.subTest(seed=seed, recipe=recipe):
                self.assertIsNotNone(mesh)
                kinds.add(recipe[0])
                self.assertTrue(mesh.interior_mask().all())
                self.assertTrue(mesh.is_manifold())
                self.assertEqual(1, len(mesh.components()))
                self.assertEqual(0, euler(mesh) % 2)
                self.assertGreater(enclosed_volume(mesh), 0.0)
                self.assertTrue(organic_meshes.MIN_FACES <= len(mesh.faces) <= organic_meshes.MAX_FACES)
        self.assertEqual(set(organic_meshes.KINDS), kinds)

    def test_a_seed_makes_the_same_creature_again(self):
        first, _ = organic_meshes.make_organic(5)
        again, _ = organic_meshes.make_organic(5)
        self.assertEqual(first.faces, again.faces)
        np.testing.assert_array_equal(first.positions, again.positions)


def md2_bytes(positions, triangles):
    """A one-frame MD2 file of the given positions (packed to bytes over
    their bounding box) and triangles."""
    positions = np.asarray(positions, dtype=np.float64)
    translate = positions.min(axis=0)
    scale = (positions.max(axis=0) - translate) / 255.0
    packed = np.round((positions - translate) / scale).astype(np.uint8)
    tris_at = 68
    frames_at = tris_at + 12 * len(triangles)
    frame = struct.pack("<3f3f16s", *scale, *translate, b"stand") + b"".join(
        bytes([*p, 0]) for p in packed)
    header = struct.pack("<4s16i", b"IDP2", 8, 0, 0, len(frame), 0, len(positions), 0, len(triangles), 0, 1, 0, 0,
                         tris_at, frames_at, 0, frames_at + len(frame))
    tris = b"".join(struct.pack("<6H", *t, *t) for t in triangles)
    return header + tris + frame


class GameModelFormatTest(unittest.TestCase):
    TETRAHEDRON = ([(0, 0, 0), (2, 0, 0), (0, 4, 0), (0, 0, 8)], [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])

    def test_md2_first_frame(self):
        positions, triangles = debian_meshes.parse_md2(md2_bytes(*self.TETRAHEDRON))
        np.testing.assert_allclose(self.TETRAHEDRON[0], positions, atol=1e-5)
        self.assertEqual(self.TETRAHEDRON[1], triangles)
        with self.assertRaises(ValueError):
            debian_meshes.parse_md2(b"IDP3" + md2_bytes(*self.TETRAHEDRON)[4:])

    def test_lugaru_solid(self):
        points, triangles = self.TETRAHEDRON
        data = struct.pack(">HH", len(points), len(triangles))
        data += np.asarray(points, dtype=">f4").tobytes()
        for t in triangles:
            data += struct.pack(">6H", t[0], 7, t[1], 7, t[2], 7) + bytes(24)
        positions, read = debian_meshes.parse_solid(data)
        np.testing.assert_array_equal(points, positions)
        self.assertEqual(triangles, read)
        with self.assertRaises(ValueError):
            debian_meshes.parse_solid(data[:-1])


    def test_ac3d_objects_in_world_space(self):
        # A child's vertices go through its own rot and loc and then its
        # parent's; a line surface (SURF 0x12) is no face.
        text = """AC3D
MATERIAL "m" rgb 1 1 1  amb 0.2 0.2 0.2  emis 0 0 0  spec 0 0 0  shi 1  trans 0
OBJECT world
kids 2
OBJECT poly
name "tri"
loc 10 0 0
numvert 3
0 0 0
1 0 0
0 1 0
numsurf 2
SURF 0x10
mat 0
refs 3
0 0 0
1 1 0
2 0 1
SURF 0x12
refs 2
0 0 0
1 0 0
kids 1
OBJECT poly
rot 0 -1 0 1 0 0 0 0 1
loc 0 0 5
numvert 3
1 0 0
2 0 0
1 1 0
numsurf 1
SURF 0x20
refs 3
0 0 0
1 0 0
2 0 0
kids 0
OBJECT poly
numvert 1
7 7 7
numsurf 0
kids 0
"""
        positions, faces = model_formats.parse_ac(text)
        expected = [(10, 0, 0), (11, 0, 0), (10, 1, 0), (10, -1, 5), (10, -2, 5), (11, -1, 5), (7, 7, 7)]
        np.testing.assert_allclose(expected, positions)
        self.assertEqual([[0, 1, 2], [3, 4, 5]], faces)
        for broken in (text.replace("AC3D", "OBJ"), text[:text.index("2 0 1")]):
            with self.assertRaises(ValueError):
                model_formats.parse_ac(broken)

    def test_3ds_triangle_objects(self):
        def chunk(ident, body):
            return struct.pack("<HI", ident, 6 + len(body)) + body

        points, triangles = self.TETRAHEDRON
        vertices = chunk(0x4110, struct.pack("<H", len(points)) + np.asarray(points, "<f4").tobytes())
        table = chunk(0x4120, struct.pack("<H", len(triangles))
                      + b"".join(struct.pack("<4H", *t, 0) for t in triangles))
        trimesh = chunk(0x4100, vertices + table)
        # Two objects (the second's indices are its own) and a camera chunk.
        objects = chunk(0x4000, b"a\0" + trimesh) + chunk(0x4000, b"cam\0" + chunk(0x4700, bytes(32)))
        objects += chunk(0x4000, b"b\0" + trimesh)
        data = chunk(0x4D4D, chunk(0x0002, bytes(4)) + chunk(0x3D3D, objects))
        positions, faces = model_formats.parse_3ds(data)
        np.testing.assert_array_equal(points + points, positions)
        self.assertEqual(triangles + [[i + 4 for i in t] for t in triangles], faces)
        for broken in (b"\0\0" + data[2:], data[:-3]):
            with self.assertRaises(ValueError):
                model_formats.parse_3ds(broken)

    def test_stl_binary_and_ascii(self):
        points, triangles = self.TETRAHEDRON
        corners = np.asarray([points[i] for t in triangles for i in t], dtype=np.float64)
        records = b"".join(struct.pack("<3f", 0, 0, 1) + np.asarray([points[i] for i in t], "<f4").tobytes()
                           + struct.pack("<H", 0) for t in triangles)
        # A binary header may itself start with "solid"; the size tells.
        binary = b"solid made by a binary writer".ljust(80, b"\0") + struct.pack("<I", len(triangles)) + records
        ascii_text = "solid t\n" + "".join(
            "facet normal 0 0 1\nouter loop\n" + "".join(f"vertex {x} {y} {z}\n" for x, y, z in
                                                          (points[i] for i in t)) + "endloop\nendfacet\n"
            for t in triangles) + "endsolid t\n"
        for data in (binary, ascii_text.encode()):
            positions, faces = debian_meshes.parse_stl(data)
            np.testing.assert_array_equal(corners, positions)
            self.assertEqual([[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11]], faces)

    def test_3mf_objects_keep_their_own_indices(self):
        points, triangles = self.TETRAHEDRON
        mesh = ("<mesh><vertices>" + "".join(f'<vertex x="{x}" y="{y}" z="{z}" />' for x, y, z in points)
                + "</vertices><triangles>" + "".join(f'<triangle v1="{a}" v2="{b}" v3="{c}" />'
                                                     for a, b, c in triangles) + "</triangles></mesh>")
        model = f'<model unit="millimeter"><resources><object id="1">{mesh}</object>' \
                f'<object id="2">{mesh}</object></resources></model>'
        stream = io.BytesIO()
        with zipfile.ZipFile(stream, "w") as archive:
            archive.writestr("[Content_Types].xml", "<Types/>")
            archive.writestr("3D/3dmodel.model", model)
        positions, faces = debian_meshes.parse_3mf(stream.getvalue())
        np.testing.assert_array_equal(points + points, positions)
        self.assertEqual(triangles + [[i + 4 for i in t] for t in triangles], faces)


def iv_binary(nodes):
    """A binary Inventor file of tokens: a str is a padded name, an int one
    word, a list a counted array of ints or of 3D float vectors, a tuple
    (width, floats) a counted array of vectors of that width."""
    data = b"#Inventor V2.1 binary  \n"
    for token in nodes:
        if isinstance(token, str):
            data += struct.pack(">I", len(token)) + token.encode().ljust((len(token) + 3) // 4 * 4, b"\0")
        elif isinstance(token, int):
            data += struct.pack(">i", token)
        else:
            width, values = token if isinstance(token, tuple) else (
                3 if any(isinstance(v, float) for v in token) else 1, token)
            kind = ">i4" if width == 1 else ">f4"
            data += struct.pack(">I", len(values) // width) + np.asarray(values, kind).tobytes()
    return data


class InventorFormatTest(unittest.TestCase):
    SQUARE = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0]

    def test_binary_shapes_over_their_own_coordinates(self):
        # A face set over a Coordinate3, a texture's 2D points (not
        # coordinates, and of another width) before a strip set whose
        # vertices come inside it, and a 3 x 2 quad mesh.
        data = iv_binary(["Separator", 0, 3, "Coordinate3", 0, 1, "point", self.SQUARE,
                          "TextureCoordinate2", 0, 1, "point", (2, [0.0, 0.0, 1.0, 1.0]),
                          "IndexedFaceSet", 0, 2, "normalIndex", [0, -1], "coordIndex", [0, 1, 2, 3, -1],
                          "IndexedTriangleStripSet", 0, 2, "vertexProperty", "VertexProperty", 0, 1,
                          "vertex", self.SQUARE, "coordIndex", [0, 1, 3, 2, -1],
                          "QuadMesh", 0, 3, "vertexProperty", "VertexProperty", 0, 1,
                          "vertex", [float(v) for i in range(6) for v in (i % 3, i // 3, 0)],
                          "verticesPerColumn", 2, "verticesPerRow", 3])
        positions, faces = model_formats.parse_iv(data)
        self.assertEqual((14, 3), positions.shape)
        np.testing.assert_array_equal(np.reshape(self.SQUARE, (4, 3)), positions[4:8])
        self.assertEqual([[0, 1, 2, 3], [4, 5, 7], [7, 5, 6], [8, 9, 12, 11], [9, 10, 13, 12]], faces)

    def test_text_file_and_broken_files(self):
        text = """#Inventor V2.1 ascii
Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }
  TextureCoordinate2 { point [ 0 0, 1 1 ] }
  FaceSet { numVertices [ 3 ] } }
"""
        positions, faces = model_formats.parse_iv(text.encode())
        np.testing.assert_array_equal(np.reshape(self.SQUARE, (4, 3)), positions)
        self.assertEqual([[0, 1, 2]], faces)
        for broken in (b"#VRML V2.0 utf8\n", text.replace("3 ]", "5 ]").encode()):
            with self.assertRaises(ValueError):
                model_formats.parse_iv(broken)


class MeshKindTest(unittest.TestCase):
    def test_each_gate_mesh_is_reported_under_its_kind(self):
        side = {"organic": ["real_ufoai_models_civilians_male_body01", "cow"]}
        real = ["real_ufoai_models_civilians_male_body01", "real_cow", "real_ufoai_models_aircraft_firebird"]
        kinds = seam_gate.mesh_kinds(side, ["proc_31000"], ["organic_31000"], real)
        self.assertEqual({"proc_31000": "procedural", "organic_31000": "organic",
                          "real_ufoai_models_civilians_male_body01": "organic", "real_cow": "organic",
                          "real_ufoai_models_aircraft_firebird": "hard-surface"}, kinds)
        # A side that tags nothing organic keeps its real meshes together.
        self.assertEqual("real", seam_gate.mesh_kinds({}, [], [], ["real_cow"])["real_cow"])
        # One whose organic list is empty holds hard-surface meshes only.
        self.assertEqual("hard-surface", seam_gate.mesh_kinds({"organic": []}, [], [], ["real_cow"])["real_cow"])

    def test_game_model_kinds(self):
        cases = [("real_ufoai_models_soldiers_female_body", "organic"),
                 ("real_ufoai_models_soldiers_malepower_body", "hard-surface"),
                 ("real_ufoai_models_aliens_taman_body01", "organic"),
                 ("real_ufoai_models_aliens_hovernet_hovernet", "hard-surface"),
                 ("real_ufoai_models_objects_vegi_cactus_cactus2", "organic"),
                 ("real_ufoai_models_weapons_rpg_rpg", "hard-surface"),
                 ("real_lugaru_Rabbit", "organic"), ("real_lugaru_Box", "hard-surface")]
        for name, kind in cases:
            self.assertEqual(kind, debian_meshes.kind_of(name), name)
        for name, kind in [("real_glmark2_horse", "organic"), ("real_irrlicht_sydney", "organic"),
                           ("real_prusa_shapes_bunny", "organic"), ("real_prusa_shapes_torus", "hard-surface"),
                           ("real_gltron_lightcycle-high", "hard-surface"), ("real_cura_ultimaker2_platform", "hard-surface")]:
            self.assertEqual(kind, debian_meshes.gate10_kind(name), name)
        for name, kind in [("real_inventor_CyberHeads_josie", "organic"), ("real_inventor_food_pear", "organic"),
                           ("real_s3d_katze_tail", "organic"), ("real_inventor_chess_knight", "hard-surface"),
                           ("real_sweethome3d_flowers", "hard-surface"), ("real_s3d_sphere", "hard-surface")]:
            self.assertEqual(kind, debian_meshes.gate10_kind(name, debian_meshes.GATE11_ORGANIC), name)


def figures(charts, distortion=1.1, folded=0.0):
    return {"charts": charts, "conformal": distortion, "area": distortion, "folded": folded, "disk_share": 1.0}


class ChartBoundTest(unittest.TestCase):
    def test_reference_is_the_fewest_charts_of_a_cut_within_the_mesh_bound(self):
        over = {"distortion": 2.0}
        cases = [  # (teacher, cut graph, xatlas, reference)
            (figures(4), figures(6), figures(9), 4),                   # all within: the fewest
            (figures(12), figures(10), figures(9), 9),
            (figures(4, distortion=2.8), figures(6), figures(30), 6),  # the teacher breaks the bound
            (figures(4, folded=0.01), figures(6, **over), figures(30), 30),  # ... or folds
            (figures(4, distortion=1.3), figures(6), figures(30), 4),  # the bound itself is within
            (figures(4, **over), figures(6, **over), figures(30, distortion=1.5), 30),  # none: xatlas's
        ]
        for teacher, cut_graph, xatlas, reference in cases:
            row = {"teacher": teacher, "dihedral60_cut_graph": cut_graph, "xatlas": xatlas}
            self.assertEqual(reference, seam_gate.reference_charts(row))

    def test_charts_are_gated_by_the_reference_and_the_teacher_only_reported(self):
        summary = {"model": figures(14.0), "teacher": figures(6.6, distortion=2.7),
                   "dihedral60_cut_graph": figures(20.0)}
        passed, reasons = seam_eval.gate(summary)
        self.assertFalse(passed)  # against the teacher's 1.25 x 6.6 alone
        passed, reasons = seam_eval.gate(summary, chart_reference=30.0)
        self.assertTrue(passed, reasons)
        self.assertIn("charts against the in-bound reference: 14.000 against 37.500 (pass)", reasons)
        self.assertIn("charts against the teacher (reported, not gated): 14.000 against 8.250 (over)", reasons)
        passed, reasons = seam_eval.gate(summary, chart_reference=10.0)
        self.assertFalse(passed)
        self.assertIn("charts against the in-bound reference: 14.000 against 12.500 (FAIL)", reasons)

    def test_seams_run_between_polygons_of_different_xatlas_charts(self):
        # Three quads in a row. xatlas splits the middle one: its smaller
        # triangle (1, 2, 6) goes with the first quad, its larger (1, 6, 5)
        # with the last; the quad follows the larger, so the seam is (1, 5).
        positions = np.array([[x, 0.0, 0.0] for x in (0, 1, 2, 4)] + [[x, 1.0, 0.0] for x in (0, 1, 3, 4)])
        mesh = PolyMesh(positions, [[0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6]])
        triangles, owners = xatlas_seams.fan_triangles(mesh.faces)
        self.assertEqual([0, 0, 1, 1, 2, 2], owners)
        chart_a = [0, 1, 2, 0, 2, 3, 1, 4, 5]           # quad 0 and (1, 2, 6)
        chart_b = [10, 16, 12, 13, 14, 15, 13, 15, 16]  # (1, 6, 5) and quad 2, sharing 6
        seams = xatlas_seams.seams_from_corners(mesh, triangles, owners, chart_a + chart_b)
        self.assertEqual([mesh.edge_id(1, 5)], np.flatnonzero(seams).tolist())

    def test_a_slit_xatlas_cut_inside_a_chart_is_a_seam(self):
        # Two quads in one chart (output vertex 1 is shared) whose common
        # edge's far end, vertex 4, became two output vertices: a slit.
        positions = np.array([[x, y, 0.0] for y in (0, 1) for x in (0, 1, 2)])
        mesh = PolyMesh(positions, [[0, 1, 4, 3], [1, 2, 5, 4]])
        triangles, owners = xatlas_seams.fan_triangles(mesh.faces)
        corners = [0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 14]
        seams = xatlas_seams.seams_from_corners(mesh, triangles, owners, corners)
        self.assertEqual([mesh.edge_id(1, 4)], np.flatnonzero(seams).tolist())

    def test_xatlas_cuts_a_cube_into_disks(self):
        corners = [[x, y, z] for x in (0, 1) for y in (0, 1) for z in (0, 1)]
        faces = [[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5, 1], [2, 3, 7, 6], [0, 2, 6, 4], [1, 5, 7, 3]]
        mesh = PolyMesh(np.array(corners, dtype=np.float64), faces)
        seams = xatlas_seams.xatlas_seams(mesh)
        found = metrics.seam_figures(mesh, seams, with_unwrap=False)
        self.assertEqual(1.0, found["disk_share"])
        self.assertGreaterEqual(found["charts"], 2)


if __name__ == "__main__":
    unittest.main()
