"""Seam sets the model is compared with: the teacher it imitates, and
"dihedral > 60 degrees + minimal cut graph" (sharp edges cut as they are,
then every chart that is not a disk gets a cut graph from a breadth-first
dual tree, pruned of dangling branches; a closed genus-0 chart, whose
pruned cut graph is empty, gets one length-shortest path instead)."""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "seam"), os.path.join(HERE, "..", "data")]
import charts as chartlib  # noqa: E402
import teacher  # noqa: E402

CUT_GRAPH_DEGREES = 60.0


def teacher_seams(mesh):
    out = teacher.teach(mesh)
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[out["edges"][:out["end"]]] = True
    return seams


def dihedral_cut_graph_seams(mesh):
    seams = teacher.sharp_edges(mesh, CUT_GRAPH_DEGREES)
    lengths = mesh.edge_lengths()
    uniform = np.ones(mesh.edge_count)
    for _ in range(teacher.MAX_ACTIONS):
        labels, charts = chartlib.chart_topology(mesh, seams)
        open_charts = [c for c, chart in enumerate(charts) if not chart["disk"]]
        if not open_charts:
            break
        changed = False
        for c in open_charts:
            chart = charts[c]
            if chart["loops"] == 0 and chart["euler"] == 2:
                cut = teacher.closed_chart_path(mesh, seams, labels, c, lengths)
            else:
                cut = teacher.chart_cut_graph(mesh, seams, labels, c, uniform)
            cut = [e for e in cut if not seams[e]]
            seams[cut] = True
            changed |= bool(cut)
        if not changed:
            break
    return seams


BASELINES = {"teacher": teacher_seams, "dihedral60_cut_graph": dihedral_cut_graph_seams}
