"""Figures of a seam set on a mesh: the share of area in disk charts, the
distortion after the program's own island unwrap (tools/unwrap_cli, the
same solver and iteration count as the Unwrap action), seam length over the
square root of the area, and the chart count."""

import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "seam"), os.path.join(HERE, "..", "data")]
import charts as chartlib  # noqa: E402
import seam_paths  # noqa: E402

# A triangle folded over or squashed flat counts as this much distortion, so
# that a few broken triangles cannot hide behind a good average.
DISTORTION_CAP = 10.0


def unwrap_cli_path():
    root = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
    return os.environ.get("TV_UNWRAP_CLI", os.path.join(root, "build", "tools", "unwrap_cli", "unwrap_cli"))


def unwrap(mesh, seams, cli=None):
    """The islands as the program unwraps them: list of (positions [n, 3],
    uvs [n, 2], triangles [m, 3]) or (island number, error name)."""
    lines = [f"V {mesh.vertex_count}"]
    lines += [f"{p[0]!r} {p[1]!r} {p[2]!r}" for p in mesh.positions]
    lines.append(f"F {len(mesh.faces)}")
    lines += [f"{len(f)} " + " ".join(map(str, f)) for f in mesh.faces]
    cut = np.flatnonzero(np.asarray(seams, dtype=bool))
    lines.append(f"S {len(cut)}")
    lines += [f"{mesh.edges[e, 0]} {mesh.edges[e, 1]}" for e in cut]
    run = subprocess.run([cli or unwrap_cli_path()], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=False)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.strip())
    return parse_islands(run.stdout)


def parse_islands(text):
    words = text.split()
    pos, islands = 0, []
    while pos < len(words):
        tag = words[pos]
        if tag == "E":
            islands.append((int(words[pos + 1]), words[pos + 2]))
            pos += 3
            continue
        n, m = int(words[pos + 1]), int(words[pos + 2])
        pos += 3
        values = np.array(words[pos:pos + 5 * n], dtype=np.float64).reshape(n, 5)
        pos += 5 * n
        triangles = []
        for _ in range(m):
            k = int(words[pos])
            corners = [int(w) for w in words[pos + 1:pos + 1 + k]]
            triangles += [[corners[0], corners[i], corners[i + 1]] for i in range(1, k - 1)]
            pos += 1 + k
        islands.append((values[:, :3], values[:, 3:], np.array(triangles, dtype=np.int64).reshape(-1, 3)))
    return islands


def triangle_distortion(positions, uvs, triangles):
    """Per triangle: 3D area, conformal distortion s1 / s2 and the UV to 3D
    area ratio (signed; negative when folded over)."""
    p = positions[triangles]
    e1, e2 = p[:, 1] - p[:, 0], p[:, 2] - p[:, 0]
    normal = np.cross(e1, e2)
    area = 0.5 * np.linalg.norm(normal, axis=1)
    x_axis = e1 / np.maximum(np.linalg.norm(e1, axis=1), 1e-300)[:, None]
    y_axis = np.cross(normal / np.maximum(2 * area, 1e-300)[:, None], x_axis)
    # Local 2D corners (0, 0), (a, 0), (b, c) and their UVs give J.
    a = np.linalg.norm(e1, axis=1)
    b, c = np.einsum("ij,ij->i", e2, x_axis), np.einsum("ij,ij->i", e2, y_axis)
    u = uvs[triangles]
    d1, d2 = u[:, 1] - u[:, 0], u[:, 2] - u[:, 0]
    safe_a, safe_c = np.where(a > 0, a, 1.0), np.where(np.abs(c) > 0, c, 1.0)
    col_x = d1 / safe_a[:, None]
    col_y = (d2 - b[:, None] * col_x) / safe_c[:, None]
    det = col_x[:, 0] * col_y[:, 1] - col_x[:, 1] * col_y[:, 0]
    frob = (col_x ** 2).sum(1) + (col_y ** 2).sum(1)
    root = np.sqrt(np.maximum(frob ** 2 - 4 * det ** 2, 0.0))
    s1 = np.sqrt(np.maximum(0.5 * (frob + root), 0.0))
    s2 = np.sqrt(np.maximum(0.5 * (frob - root), 0.0))
    conformal = np.where((det > 0) & (s2 > 0), s1 / np.maximum(s2, 1e-300), DISTORTION_CAP)
    degenerate = (a <= 0) | (np.abs(c) <= 0)
    return np.where(degenerate, 0.0, area), np.minimum(conformal, DISTORTION_CAP), np.where(degenerate, 1.0, det)


# The texel density spread is taken between these shares of the surface
# (area-weighted), so that a few slivers do not set it.
DENSITY_QUANTILES = (0.05, 0.95)


def weighted_quantiles(values, weights, shares):
    order = np.argsort(values)
    cumulative = np.cumsum(weights[order])
    if len(values) == 0 or cumulative[-1] <= 0:
        return [1.0 for _ in shares]
    return [float(values[order][min(np.searchsorted(cumulative, s * cumulative[-1]), len(values) - 1)])
            for s in shares]


def distortion(islands, chart_areas):
    """Area-weighted conformal distortion (s1 / s2, 1 is none), area
    distortion (max(r, 1 / r) of the UV to 3D area ratio r, normalised per
    island, 1 is none), the share of area folded over, and the texel
    density spread: sqrt(r) between DENSITY_QUANTILES of the surface, the
    larger over the smaller, with every island at one mean density (as the
    Unwrap action leaves an object's islands, and packing keeps). An
    island the unwrap refused counts with the cap over its area."""
    weights, conformal, area_terms, folded, ratios = [], [], [], [], []
    for island in islands:
        if len(island) == 2:
            share = chart_areas[island[0]] if island[0] < len(chart_areas) else 0.0
            weights.append(np.array([share]))
            conformal.append(np.array([DISTORTION_CAP]))
            area_terms.append(np.array([DISTORTION_CAP]))
            folded.append(np.array([True]))
            continue
        area, conf, det = triangle_distortion(*island)
        scale = max(np.abs(det) @ area, 1e-300) / max(area.sum(), 1e-300)
        ratio = det / scale
        term = np.where(ratio > 0, np.maximum(ratio, 1 / np.maximum(ratio, 1e-300)), DISTORTION_CAP)
        weights.append(area)
        conformal.append(conf)
        area_terms.append(np.minimum(term, DISTORTION_CAP))
        folded.append(det <= 0)
        ratios.append((np.where(ratio > 0, ratio, np.nan), area))
    w = np.concatenate(weights)
    total = max(w.sum(), 1e-300)
    return {"conformal": float(np.concatenate(conformal) @ w / total),
            "area": float(np.concatenate(area_terms) @ w / total),
            "folded": float(np.concatenate(folded) @ w / total),
            "density_spread": density_spread(ratios)}


def density_spread(ratios):
    """The texel density spread of distortion(); the cap when nothing
    unfolded is left to measure."""
    r = np.concatenate([x for x, _ in ratios]) if ratios else np.zeros(0)
    a = np.concatenate([w for _, w in ratios]) if ratios else np.zeros(0)
    keep = np.isfinite(r) & (a > 0)
    if not keep.any():
        return DISTORTION_CAP
    low, high = weighted_quantiles(r[keep], a[keep], DENSITY_QUANTILES)
    return float(min(np.sqrt(high / max(low, 1e-300)), DISTORTION_CAP))


def seam_visibility(mesh, seams, openness):
    """How open to the outside the seams lie against the mesh as a whole:
    the length-weighted mean openness of the seam edges (the mean of their
    ends' vertex openness, mlcore.vertex_openness) over that of every edge.
    Below 1 the seams keep to hidden parts (under limbs, inside ears);
    None without a seam."""
    seams = np.asarray(seams, dtype=bool)
    if not seams.any():
        return None
    ends = mesh.positions[mesh.edges]
    length = np.linalg.norm(ends[:, 1] - ends[:, 0], axis=1)
    edge_open = 0.5 * np.asarray(openness, dtype=np.float64)[mesh.edges].sum(axis=1)
    whole = (length @ edge_open) / max(length.sum(), 1e-300)
    seam = (length[seams] @ edge_open[seams]) / max(length[seams].sum(), 1e-300)
    return float(seam / max(whole, 1e-300))


def seam_figures(mesh, seams, cli=None, with_unwrap=True, with_paths=False, openness=None):
    """All figures of one seam set on one mesh; with `openness` (per vertex)
    their visibility too."""
    seams = np.asarray(seams, dtype=bool)
    _, charts = chartlib.chart_topology(mesh, seams)
    total = sum(c["area"] for c in charts)
    figures = {
        "disk_share": sum(c["area"] for c in charts if c["disk"]) / max(total, 1e-300),
        "seam_length": chartlib.seam_length(mesh, seams) / np.sqrt(max(total, 1e-300)),
        "charts": len(charts),
    }
    if with_unwrap:
        figures.update(distortion(unwrap(mesh, seams, cli), [c["area"] for c in charts]))
    if with_paths:
        figures.update(seam_paths.path_figures(mesh, seams))
    if openness is not None and seams.any():
        figures["visibility"] = seam_visibility(mesh, seams, openness)
    return figures
