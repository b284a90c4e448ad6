"""The edit mesh of the document the program saved, read back by the
scenarios' own MessagePack reader, and the checks a step makes on it:
counts, which vertices are new since an earlier save, the edges joining
them, welds and every vertex's faces forming one fan.
"""

import math
import os

from curved_target_test import NO_FACE, saved_topology
from curved_tube_test import saved_positions
from desktop_session import StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog


class SavedMesh:
    """Positions, faces (vertex ids in order) and edges of a saved edit mesh."""

    def __init__(self, path):
        hcon, fcon, vertex_count = saved_topology(path)
        self.positions = saved_positions(path)
        if len(self.positions) != vertex_count:
            raise StepFailed(f"the saved edit mesh has {vertex_count} vertices but {len(self.positions)} positions")
        self.faces = []
        for first in fcon:
            face, h = [hcon[first][1]], hcon[first][3]
            while h != first and len(face) <= len(hcon):
                face.append(hcon[h][1])
                h = hcon[h][3]
            self.faces.append(face)
        # Edge e is the half-edges 2e and 2e + 1; each names its head.
        self.edges = {frozenset((hcon[2 * e][1], hcon[2 * e + 1][1])) for e in range(len(hcon) // 2)}
        self.edge_count = len(hcon) // 2
        self.boundary_halfedges = sum(1 for record in hcon if record[0] == NO_FACE)

    def counts(self):
        return len(self.positions), self.edge_count, len(self.faces)

    def size(self):
        """The diagonal of the box around the vertices."""
        if not self.positions:
            return 0.0
        low = [min(p[i] for p in self.positions) for i in range(3)]
        high = [max(p[i] for p in self.positions) for i in range(3)]
        return math.dist(low, high)

    def vertex_at(self, point, tolerance):
        near = [v for v, p in enumerate(self.positions) if math.dist(p, point) <= tolerance]
        return near[0] if len(near) == 1 else None

    def new_vertices(self, earlier):
        """The vertices at none of `earlier`'s positions."""
        tolerance = 1e-4 * max(self.size(), 1e-6)
        return [v for v, p in enumerate(self.positions)
                if all(math.dist(p, q) > tolerance for q in earlier.positions)]

    def faults(self):
        """What is wrong with the mesh as a surface: vertices left unwelded
        at one place, edges with more than two faces, vertices whose faces
        do not form one fan round them."""
        found = []
        tolerance = 1e-4 * max(self.size(), 1e-6)
        for a in range(len(self.positions)):
            for b in range(a + 1, len(self.positions)):
                if math.dist(self.positions[a], self.positions[b]) <= tolerance:
                    found.append(f"vertices {a} and {b} at one place, not welded")
        uses = {}
        for face in self.faces:
            for i, v in enumerate(face):
                uses.setdefault(frozenset((v, face[(i + 1) % len(face)])), []).append(face)
        found += [f"edge {sorted(edge)} has {len(faces)} faces" for edge, faces in uses.items() if len(faces) > 2]
        found += [f"edge {sorted(edge)} of a face is not an edge of the mesh" for edge in uses if edge not in self.edges]
        for v in range(len(self.positions)):
            fans = self._fans_round(v, uses)
            if fans > 1:
                found.append(f"the faces round vertex {v} form {fans} fans, not one")
        return found

    def _fans_round(self, v, uses):
        """How many groups of faces round v are joined through edges at v."""
        around = [i for i, face in enumerate(self.faces) if v in face]
        group = {i: i for i in around}

        def root(i):
            while group[i] != i:
                i = group[i]
            return i
        for edge, faces in uses.items():
            if v not in edge:
                continue
            ids = [i for i in around if self.faces[i] in faces]
            for other in ids[1:]:
                group[root(other)] = root(ids[0])
        return len({root(i) for i in around})


def save_and_read(session, saved_path):
    """Saves the document (through the save dialog the first time, with
    Ctrl+S once it has a file) and reads the saved edit mesh back."""
    if not os.path.isfile(saved_path):
        save_in_dialog(session, open_save_dialog(session), saved_path)
    else:
        desktop = session.desktop
        written = os.stat(saved_path).st_mtime_ns
        desktop.focus(session.program.window)
        desktop.key("ctrl+s")
        wait_for("the document saved again", lambda: os.stat(saved_path).st_mtime_ns > written, STEP_BOUND,
                 interval=0.2)
    return SavedMesh(saved_path)


def expect_mesh(mesh, what, counts):
    """Fails unless `mesh` has `counts` (vertices, edges, faces) and no
    fault."""
    if mesh.counts() != counts:
        raise StepFailed(f"{what}: the saved edit mesh has {mesh.counts()} vertices, edges and faces, not {counts}")
    faults = mesh.faults()
    if faults:
        raise StepFailed(f"{what}: " + "; ".join(faults))
