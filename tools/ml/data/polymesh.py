"""A polygon mesh as the seam scripts use it: float64 positions and faces as
vertex lists, with the edge order of the program's seam graph (each edge a
pair a < b, sorted ascending), so an edge index here is a graph edge id there.
OFF reading and writing. numpy only."""

import itertools

import numpy as np


class UnionFind:
    """Disjoint sets over 0 .. n-1; the smaller root wins a union."""

    def __init__(self, n):
        self.parent = np.arange(n)

    def find(self, x):
        root = x
        while self.parent[root] != root:
            root = self.parent[root]
        while self.parent[x] != root:
            self.parent[x], x = root, self.parent[x]
        return root

    def union(self, a, b):
        ra, rb = self.find(a), self.find(b)
        if ra != rb:
            self.parent[max(ra, rb)] = min(ra, rb)


class PolyMesh:
    def __init__(self, positions, faces):
        self.positions = np.asarray(positions, dtype=np.float64).reshape(-1, 3)
        self.faces = [list(map(int, f)) for f in faces]
        self._build_edges()

    def _build_edges(self):
        pairs = {}
        face_edges = []
        for f, face in enumerate(self.faces):
            ids = []
            for i, a in enumerate(face):
                b = face[(i + 1) % len(face)]
                key = (a, b) if a < b else (b, a)
                ids.append(key)
                pairs.setdefault(key, []).append(f)
            face_edges.append(ids)
        keys = sorted(pairs)
        index = {k: e for e, k in enumerate(keys)}
        self.edges = np.array(keys, dtype=np.int64).reshape(-1, 2)
        self.edge_index = index
        self.edge_faces = [pairs[k] for k in keys]
        # face_edge_ids[f][i]: the edge from corner i to corner i + 1 of face f.
        self.face_edge_ids = [[index[k] for k in ids] for ids in face_edges]

    @property
    def vertex_count(self):
        return len(self.positions)

    @property
    def edge_count(self):
        return len(self.edges)

    def edge_id(self, a, b):
        return self.edge_index[(a, b) if a < b else (b, a)]

    def interior_mask(self):
        return np.array([len(fs) == 2 for fs in self.edge_faces], dtype=bool)

    def is_manifold(self):
        """Every edge in one or two faces, and every vertex's faces one fan."""
        if any(len(fs) > 2 for fs in self.edge_faces):
            return False
        if not self.faces:
            return True
        # One entry per face corner: its vertex, and the corner after it.
        sizes = np.array([len(face) for face in self.faces], dtype=np.int64)
        vertex = np.fromiter(itertools.chain.from_iterable(self.faces), dtype=np.int64, count=int(sizes.sum()))
        face_of = np.repeat(np.arange(len(self.faces)), sizes)
        first = np.repeat(np.cumsum(sizes) - sizes, sizes)
        following = first + (np.arange(len(vertex)) - first + 1) % sizes[face_of]
        # Pairs as single keys (vertex, face and corner ids are below n).
        n = max(len(vertex), self.vertex_count, int(vertex.max()) + 1)
        if len(np.unique(face_of * n + vertex)) != len(vertex):
            return False  # a vertex twice in one face
        if len(np.unique(vertex * n + vertex[following])) != len(vertex):
            return False  # inconsistent orientation
        # A vertex is a manifold fan when its corners join into one group
        # across the edges at that vertex: the two corners of an interior
        # edge at each of its ends are joined.
        edge = np.minimum(vertex, vertex[following]) * n + np.maximum(vertex, vertex[following])
        order = np.argsort(edge, kind="stable")
        same = edge[order[1:]] == edge[order[:-1]]
        c1, c2 = order[:-1][same], order[1:][same]
        along = vertex[c1] == vertex[c2]
        links = np.concatenate([np.stack([c1, np.where(along, c2, following[c2])], axis=1),
                                np.stack([following[c1], np.where(along, following[c2], c2)], axis=1)])
        group = np.arange(len(vertex))
        while True:
            low = np.minimum(group[links[:, 0]], group[links[:, 1]])
            joined = group.copy()
            np.minimum.at(joined, links[:, 0], low)
            np.minimum.at(joined, links[:, 1], low)
            joined = joined[joined]
            if np.array_equal(joined, group):
                break
            group = joined
        return len(np.unique(vertex * n + group)) == len(np.unique(vertex))

    def face_normals_areas(self):
        """Per face: unit normal (Newell) and area."""
        normals = np.zeros((len(self.faces), 3))
        # The faces of each corner count at once: the same products, summed
        # corner by corner in the same order, as one face at a time.
        by_size = {}
        for f, face in enumerate(self.faces):
            by_size.setdefault(len(face), []).append(f)
        for size, ids in by_size.items():
            p = self.positions[np.array([self.faces[f] for f in ids], dtype=np.int64).reshape(-1, size)]
            normals[ids] = np.cross(p, np.roll(p, -1, axis=1)).sum(axis=1) * 0.5
        areas = np.linalg.norm(normals, axis=1)
        units = normals / np.maximum(areas, 1e-300)[:, None]
        return units, areas

    def edge_lengths(self):
        d = self.positions[self.edges[:, 0]] - self.positions[self.edges[:, 1]]
        return np.linalg.norm(d, axis=1)

    def edge_normal_cosines(self):
        """Cosine between the two face normals of each interior edge, 1 for others."""
        normals, _ = self.face_normals_areas()
        cos = np.ones(self.edge_count)
        for e, fs in enumerate(self.edge_faces):
            if len(fs) == 2:
                cos[e] = float(np.clip(normals[fs[0]] @ normals[fs[1]], -1.0, 1.0))
        return cos

    def components(self):
        """Face lists of the edge-connected components."""
        uf = UnionFind(len(self.faces))
        for fs in self.edge_faces:
            for g in fs[1:]:
                uf.union(fs[0], g)
        groups = {}
        for f in range(len(self.faces)):
            groups.setdefault(uf.find(f), []).append(f)
        return list(groups.values())

    def submesh(self, face_ids):
        """The faces given, with only the vertices they use, renumbered."""
        used = sorted({v for f in face_ids for v in self.faces[f]})
        remap = {v: i for i, v in enumerate(used)}
        return PolyMesh(self.positions[used], [[remap[v] for v in self.faces[f]] for f in face_ids])


def read_off(path):
    """Positions and faces of an OFF file; colours after a vertex or face are
    ignored (every element is on its own line)."""
    with open(path, encoding="latin-1") as stream:
        lines = [line.split("#", 1)[0].split() for line in stream]
    lines = [words for words in lines if words]
    header = lines[0]
    if not header[0].endswith("OFF"):
        raise ValueError(f"{path}: not an OFF file")
    counts = header[1:] if len(header) > 1 else lines[1]
    body = lines[1:] if len(header) > 1 else lines[2:]
    n_vertices, n_faces = int(counts[0]), int(counts[1])
    positions = np.array([[float(w) for w in words[:3]] for words in body[:n_vertices]])
    faces = []
    for words in body[n_vertices:n_vertices + n_faces]:
        k = int(words[0])
        faces.append([int(w) for w in words[1:1 + k]])
    return PolyMesh(positions, faces)


def write_off(path, mesh):
    with open(path, "w") as stream:
        stream.write(f"OFF\n{mesh.vertex_count} {len(mesh.faces)} 0\n")
        for p in mesh.positions:
            stream.write(f"{p[0]:.9g} {p[1]:.9g} {p[2]:.9g}\n")
        for face in mesh.faces:
            stream.write(f"{len(face)} {' '.join(map(str, face))}\n")
