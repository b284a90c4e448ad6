"""xatlas's cut of a mesh as a seam set over its edges: a reference chart
count from a charting that keeps distortion low (xatlas at its default
options, through tools/ml/eval/xatlas_cut.cjs and the xatlas-web package
that tests/oracles installs). Polygons go in as fans of triangles; an edge
is a seam where the polygons on its two sides fall in different xatlas
charts, or where xatlas cut a chart open along it (its ends became other
output vertices on either side). A chart border that crosses a polygon's
diagonal is no mesh edge: the polygon goes with the chart of its largest
triangle.
"""

import json
import os
import subprocess
import tempfile

import numpy as np

from polymesh import UnionFind

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "xatlas_cut.cjs")
SECONDS = 300


def fan_triangles(faces):
    """(triangles, polygon of each triangle): each polygon as a fan from its
    first corner."""
    triangles, owners = [], []
    for p, face in enumerate(faces):
        for k in range(1, len(face) - 1):
            triangles.append((face[0], face[k], face[k + 1]))
            owners.append(p)
    return triangles, owners


def triangle_charts(corners, triangle_count):
    """xatlas's chart of each triangle: triangles sharing an output vertex
    are in one chart, since xatlas gives every chart its own vertices."""
    corners = np.asarray(corners, dtype=np.int64).reshape(triangle_count, 3)
    sets = UnionFind(int(corners.max()) + 1 if triangle_count else 0)
    for a, b, c in corners.tolist():
        sets.union(a, b)
        sets.union(a, c)
    return [sets.find(int(a)) for a in corners[:, 0]]


def seams_from_corners(mesh, triangles, owners, corners):
    """The edges between polygons in different xatlas charts (a polygon
    whose fan xatlas split between charts goes with its largest triangle),
    and the cuts xatlas made inside a chart: edges whose two sides, both in
    their polygon's chart, gave its ends different output vertices."""
    charts = triangle_charts(corners, len(triangles))
    p = mesh.positions[np.asarray(triangles, dtype=np.int64).reshape(-1, 3)]
    areas = np.linalg.norm(np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0]), axis=1)
    polygon_chart, best = {}, {}
    for t, owner in enumerate(owners):
        if areas[t] > best.get(owner, -1.0):
            best[owner], polygon_chart[owner] = areas[t], charts[t]
    sides = {}  # edge: [(polygon's chart, output ends or None off that chart)]
    for t, (triangle, owner) in enumerate(zip(triangles, owners)):
        face = mesh.faces[owner]
        for k in range(3):
            a, b = triangle[k], triangle[(k + 1) % 3]
            at = face.index(a)
            if b not in (face[at - 1], face[(at + 1) % len(face)]):
                continue  # a fan diagonal
            ends = {a: corners[3 * t + k], b: corners[3 * t + (k + 1) % 3]}
            inside = charts[t] == polygon_chart[owner]
            sides.setdefault(mesh.edge_id(a, b), []).append(
                (polygon_chart[owner], (ends[min(a, b)], ends[max(a, b)]) if inside else None))
    seams = np.zeros(mesh.edge_count, dtype=bool)
    for edge, found in sides.items():
        apart = len({chart for chart, _ in found}) > 1
        ends = [pair for _, pair in found]
        cut_inside = len(ends) == 2 and None not in ends and ends[0] != ends[1]
        seams[edge] = apart or cut_inside
    return seams


def xatlas_seams(mesh):
    triangles, owners = fan_triangles(mesh.faces)
    with tempfile.NamedTemporaryFile(suffix=".bin") as stream:
        header = np.array([mesh.vertex_count, len(triangles)], dtype="<u4")
        stream.write(header.tobytes() + mesh.positions.astype("<f4").tobytes()
                     + np.asarray(triangles, dtype="<u4").tobytes())
        stream.flush()
        out = subprocess.run(["node", SCRIPT, stream.name], check=True, capture_output=True, text=True,
                             timeout=SECONDS).stdout
    return seams_from_corners(mesh, triangles, owners, json.loads(out)["corners"])
