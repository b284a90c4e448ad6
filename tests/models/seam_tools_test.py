"""The pure parts of the seam model's scripts (tools/ml): chart topology
and the disk test, the teacher and the cut-graph baseline, and the
distortion figures. Needs numpy and scipy (scripts/setup installs both)."""

import json
import os
import re
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tools", "ml", sub) for sub in ("data", "seam", "eval")]

import baselines  # noqa: E402
import bored_meshes  # noqa: E402
import charts  # noqa: E402
import gear_meshes  # noqa: E402
import head_fit  # noqa: E402
import holed_meshes  # noqa: E402
import large_meshes  # noqa: E402
import metrics  # noqa: E402
import model_seams  # noqa: E402
import procedural  # noqa: E402
import seam_diagnose  # noqa: E402
import seam_eval  # noqa: E402
import seam_paths  # noqa: E402
import smooth_meshes  # noqa: E402
import stepped_meshes  # noqa: E402
import teacher  # noqa: E402
import turned_meshes  # noqa: E402
import walk_kept  # noqa: E402
import samples  # noqa: E402
from polymesh import PolyMesh  # noqa: E402
from seam_fixtures import grid_patch, open_tube, ring_torus, seams_of, unit_cube  # noqa: E402


class ChartTopologyTest(unittest.TestCase):
    def test_euler_characteristic_and_loops(self):
        cube = unit_cube()
        a, b = (int(v) for v in cube.edges[0])
        first_edge_path = [(a, b)]
        cases = [
            ("closed cube", cube, [], (2, 0, False)),
            ("cube with a slit of one edge", cube, first_edge_path, (1, 1, True)),
            ("flat grid", grid_patch(), [], (1, 1, True)),
            ("open tube", open_tube(), [], (0, 2, False)),
            ("open tube cut along a row", open_tube(), [(r * 12, (r + 1) * 12) for r in range(3)], (1, 1, True)),
            ("torus", ring_torus(), [], (0, 0, False)),
        ]
        for name, mesh, pairs, expected in cases:
            with self.subTest(name):
                _, found = charts.chart_topology(mesh, seams_of(mesh, pairs))
                self.assertEqual(len(found), 1)
                self.assertEqual((found[0]["euler"], found[0]["loops"], found[0]["disk"]), expected)

    def test_seams_that_close_a_loop_split_charts(self):
        tube = open_tube()
        ring = [(12 + s, 12 + (s + 1) % 12) for s in range(12)]
        labels, found = charts.chart_topology(tube, seams_of(tube, ring))
        self.assertEqual(len(found), 2)
        self.assertEqual(sorted(len(c["faces"]) for c in found), [12, 24])
        self.assertEqual(len(set(labels)), 2)

    def test_splitting_edges_are_those_whose_cut_adds_a_chart(self):
        rng = np.random.default_rng(12)
        tube = open_tube()
        almost_ring = [(12 + s, 12 + (s + 1) % 12) for s in range(11)]
        cases = [("closed cube", unit_cube(), 0.0), ("flat grid", grid_patch(4), 0.0),
                 ("tube with a ring but one edge", tube, 0.0), ("torus", ring_torus(), 0.0)]
        cases += [(f"{name} with random seams {k}", mesh, share)
                  for name, mesh in (("grid", grid_patch(5)), ("torus", ring_torus()), ("cube", unit_cube()))
                  for k, share in enumerate((0.15, 0.3, 0.5))]
        found_any = False
        for name, mesh, share in cases:
            with self.subTest(name):
                seams = rng.random(mesh.edge_count) < share
                if mesh is tube and share == 0.0:
                    seams = seams_of(tube, almost_ring)
                seams &= mesh.interior_mask()
                charts_now = charts.chart_labels(mesh, seams).max()
                expected = np.zeros(mesh.edge_count, dtype=bool)
                for e in np.flatnonzero(mesh.interior_mask() & ~seams):
                    cut = seams.copy()
                    cut[e] = True
                    expected[e] = charts.chart_labels(mesh, cut).max() > charts_now
                found = charts.chart_splitting_edges(mesh, seams)
                self.assertEqual(found.tolist(), expected.tolist())
                found_any |= bool(expected.any())
        self.assertTrue(found_any)

    def test_loop_joining_edges_join_two_outline_loops_of_their_chart(self):
        grid = grid_patch(3)
        hole = [(5, 6), (6, 10), (10, 9), (9, 5)]  # the middle face cut out of the grid
        cases = [("tube one row high: every rung", open_tube(12, 1), [], 12),
                 ("tube three rows high: no edge spans it", open_tube(12, 3), [], 0),
                 ("tube with its middle ring cut", open_tube(12, 2),
                  [(12 + s, 12 + (s + 1) % 12) for s in range(12)], 24),
                 ("grid, one loop", grid, [], 0),
                 ("grid with a hole: the edges from the hole's corners out", grid, hole, 8),
                 ("closed cube, no loop", unit_cube(), [], 0)]
        for name, mesh, pairs, count in cases:
            with self.subTest(name):
                seams = seams_of(mesh, pairs)
                found = charts.loop_joining_edges(mesh, seams)
                self.assertEqual(int(found.sum()), count)
                self.assertFalse((found & (seams | ~mesh.interior_mask())).any())

    def test_loop_joining_edges_never_split_and_always_close_a_loop(self):
        # Cutting a joining edge leaves the charts as they are and takes one
        # outline loop away, on any seams (pinched loops are left out, not
        # taken for one loop).
        rng = np.random.default_rng(8)
        checked = 0
        for name, mesh in (("grid", grid_patch(6)), ("torus", ring_torus()), ("tube", open_tube(12, 4))):
            for share in (0.1, 0.25, 0.4):
                seams = (rng.random(mesh.edge_count) < share) & mesh.interior_mask()
                _, before = charts.chart_topology(mesh, seams)
                for e in np.flatnonzero(charts.loop_joining_edges(mesh, seams)):
                    cut = seams.copy()
                    cut[e] = True
                    _, after = charts.chart_topology(mesh, cut)
                    with self.subTest(f"{name} {share} edge {e}"):
                        self.assertEqual(len(after), len(before))
                        self.assertEqual(sum(c["loops"] for c in after), sum(c["loops"] for c in before) - 1)
                    checked += 1
        self.assertGreater(checked, 20)

    def test_walk_split_steps_are_the_steps_that_add_a_chart(self):
        rng = np.random.default_rng(5)
        tube = open_tube()
        ring = [tube.edge_id(12 + s, 12 + (s + 1) % 12) for s in range(12)]
        cases = [("tube ring, closed at its last edge", tube, ring)]
        cube = unit_cube()
        two_cubes = PolyMesh(np.concatenate([cube.positions, cube.positions + 5.0]),
                             cube.faces + [[v + len(cube.positions) for v in f] for f in cube.faces])
        for name, mesh in (("grid", grid_patch(5)), ("torus", ring_torus()), ("cube", cube),
                           ("two cubes", two_cubes)):
            interior = np.flatnonzero(mesh.interior_mask())
            cases.append((f"{name}, random walk", mesh, rng.permutation(interior)[:len(interior) * 2 // 3].tolist()))
        for name, mesh, walk in cases:
            with self.subTest(name):
                seams = np.zeros(mesh.edge_count, dtype=bool)
                counts = [int(charts.chart_labels(mesh, seams).max()) + 1]
                for e in walk:
                    seams[e] = True
                    counts.append(int(charts.chart_labels(mesh, seams).max()) + 1)
                expected = np.diff(counts) > 0
                split = charts.walk_split_steps(mesh, walk)
                self.assertEqual(split.tolist(), expected.tolist())
                self.assertTrue(expected.any())
                self.assertEqual(samples.walk_chart_counts(mesh, split).tolist(), counts)


class TeacherTest(unittest.TestCase):
    def test_teacher_and_cut_graph_leave_only_disks(self):
        rng = np.random.default_rng(5)
        meshes = {"cube": unit_cube(), "capped cylinder": procedural.cylinder(rng), "torus": ring_torus(),
                  "open tube": open_tube(),
                  "L prism": procedural.voxel_surface([(i, j, 0) for i, j in procedural.VOXEL_SHAPES["L"]], 2),
                  "genus 3 plate": procedural.voxel_surface(
                      holed_meshes.holed_plate_cells(3, 1, 1, [(0, 0), (1, 0), (2, 0)]), 1)}
        for name, mesh in meshes.items():
            for method, seams_for in baselines.BASELINES.items():
                with self.subTest(mesh=name, method=method):
                    self.assertEqual(charts.disk_area_share(mesh, seams_for(mesh)), 1.0)

    def test_cube_is_cut_along_its_twelve_sharp_edges(self):
        cube = unit_cube()
        out = teacher.teach(cube)
        seams = np.zeros(cube.edge_count, dtype=bool)
        seams[out["edges"][:out["end"]]] = True
        _, found = charts.chart_topology(cube, seams)
        self.assertEqual(len(found), 6)
        self.assertAlmostEqual(charts.seam_length(cube, seams), 12.0)

    def test_stop_target_peaks_where_the_teacher_ends(self):
        for mesh in (unit_cube(), ring_torus(), open_tube()):
            out = teacher.teach(mesh)
            self.assertGreater(len(out["edges"]), out["end"])
            self.assertEqual(len(out["stop"]), len(out["edges"]) + 1)
            self.assertEqual(int(np.argmax(out["stop"])), out["end"])
            self.assertLess(out["stop"][-1], out["stop"][out["end"]] - 0.2)

    def test_teacher_within_a_budget_drops_sharp_edges_and_still_leaves_disks(self):
        # A cube of 4 x 4 quads per side: 48 sharp edges, but a topological
        # cut of a closed genus-0 chart needs only one path.
        cube = procedural.voxel_surface([(0, 0, 0)], 4)
        full = teacher.teach(cube)
        self.assertEqual(full["end"], 48)
        for budget in (48, 20):
            with self.subTest(budget=budget):
                out = teacher.teach_within(cube, budget)
                self.assertLessEqual(out["end"], budget)
                seams = np.zeros(cube.edge_count, dtype=bool)
                seams[out["edges"][:out["end"]]] = True
                self.assertEqual(charts.disk_area_share(cube, seams), 1.0)
        self.assertEqual(teacher.teach_within(cube, 48)["edges"], full["edges"])

    def test_teacher_within_a_budget_skips_only_thresholds_that_cannot_fit(self):
        # The same cut as running the teacher at every threshold in turn: the
        # first that fits, else the shortest, with or without a start state.
        def every_threshold(mesh, budget, initial):
            outs = [teacher.teach(mesh, initial, d) for d in (teacher.SHARP_DEGREES,) + teacher.BUDGET_SHARP_DEGREES]
            fits = [out for out in outs if out["end"] <= budget]
            return fits[0] if fits else min(outs, key=lambda out: out["end"])

        cube = procedural.voxel_surface([(0, 0, 0)], 4)
        start = np.zeros(cube.edge_count, dtype=bool)
        start[teacher.teach(cube)["edges"][:10]] = True
        for budget, initial in ((48, None), (20, None), (2, None), (38, start), (5, start), (0, start)):
            with self.subTest(budget=budget, start=initial is not None):
                expected = every_threshold(cube, budget, initial)
                out = teacher.teach_within(cube, budget, initial)
                self.assertEqual((out["edges"], out["sharp_degrees"]), (expected["edges"], expected["sharp_degrees"]))

    def test_stop_target_is_highest_from_a_state_with_nothing_left_to_cut(self):
        cube = unit_cube()
        first = teacher.teach(cube)
        done = np.zeros(cube.edge_count, dtype=bool)
        done[first["edges"][:first["end"]]] = True
        out = teacher.teach(cube, initial_seams=done)
        self.assertEqual(out["end"], 0)
        self.assertEqual(int(np.argmax(out["stop"])), 0)
        self.assertGreater(out["stop"][0], 0.8)

    def test_open_sharp_edges_are_those_the_teacher_still_cuts(self):
        tube = open_tube()
        rim_to_rim = [(r * 12, (r + 1) * 12) for r in range(3)]
        cases = [
            ("a column from rim to rim", rim_to_rim, [], 3),
            ("the same column, one edge cut", rim_to_rim, [(0, 12)], 2),
            ("a column that ends inside the tube", rim_to_rim[:2], [], 0),
        ]
        for name, sharp_pairs, seam_pairs, expected in cases:
            with self.subTest(name):
                sharp = seams_of(tube, sharp_pairs)
                self.assertEqual(teacher.open_sharp_count(tube, seams_of(tube, seam_pairs), sharp), expected)
        cube = unit_cube()
        out = teacher.teach(cube)
        sharp = teacher.sharp_edges(cube, out["sharp_degrees"])
        for t, expected in ((0, 24), (7, 17), (out["end"], 0)):  # two quads a side: 24 sharp edges
            with self.subTest(cube_edges_cut=t):
                seams = np.zeros(cube.edge_count, dtype=bool)
                seams[out["edges"][:t]] = True
                self.assertEqual(teacher.open_sharp_count(cube, seams, sharp), expected)

    def test_teacher_edges_are_distinct_and_grow_from_the_cut(self):
        mesh = ring_torus()
        out = teacher.teach(mesh)
        self.assertEqual(len(set(out["edges"])), len(out["edges"]))


class ProgramTeacherTest(unittest.TestCase):
    """The program's own cut taught as a walk (teacher.teach_program); the
    cube's twelve sharp edges stand in for the cut the program keeps."""

    @staticmethod
    def cube_cut(cube):
        out = teacher.teach(cube)
        return out["edges"][:out["end"]]

    def assert_grows_from_the_cut(self, mesh, edges, start):
        on_cut = teacher.cut_vertices(mesh, start).copy()
        for t, e in enumerate(edges):
            if t:
                self.assertTrue(on_cut[mesh.edges[e]].any(), f"edge {t} starts apart from the cut")
            on_cut[mesh.edges[e]] = True

    def test_whole_cut_in_walk_order_ends_where_the_stop_target_peaks(self):
        cube = unit_cube()
        cut = self.cube_cut(cube)
        out = teacher.teach_program(cube, list(reversed(cut)))
        self.assertEqual(out["end"], len(cut))
        self.assertEqual(out["program_cut_edges"], len(cut))
        self.assertEqual(sorted(out["edges"][:out["end"]]), sorted(cut))
        self.assertEqual(len(set(out["edges"])), len(out["edges"]))
        self.assert_grows_from_the_cut(cube, out["edges"][:out["end"]], np.zeros(cube.edge_count, dtype=bool))
        self.assertGreater(len(out["edges"]), out["end"])
        self.assertEqual(int(np.argmax(out["stop"])), out["end"])
        self.assertLess(out["stop"][-1], out["stop"][out["end"]] - 0.2)
        # One action: every cut edge touching the cut so far is a right next edge.
        seams = np.zeros(cube.edge_count, dtype=bool)
        seams[out["edges"][:3]] = True
        right = samples.frontier(cube, out["edges"], out["actions"], 3, seams)
        self.assertEqual(sorted(right), sorted(e for e in cut if not seams[e]
                                               and teacher.cut_vertices(cube, seams)[cube.edges[e]].any()))
        self.assertGreater(len(right), 1)

    def test_no_sharp_edge_is_left_to_cut_along_it(self):
        cube = unit_cube()
        out = teacher.teach_program(cube, self.cube_cut(cube)[:7])
        sharp = teacher.sharp_edges(cube, out["sharp_degrees"])
        self.assertFalse(sharp.any())
        for t in range(len(out["edges"]) + 1):
            seams = np.zeros(cube.edge_count, dtype=bool)
            seams[out["edges"][:t]] = True
            self.assertEqual(teacher.open_sharp_count(cube, seams, sharp), 0)

    def test_a_cut_longer_than_the_budget_ends_at_the_budget_and_runs_on_along_itself(self):
        cube = unit_cube()
        cut = self.cube_cut(cube)
        out = teacher.teach_program(cube, cut, budget=10)
        self.assertEqual(out["end"], 10)
        self.assertEqual(out["program_cut_edges"], len(cut))
        self.assertEqual(int(np.argmax(out["stop"])), 10)
        extra = max(3, int(round(teacher.EXTRA_SHARE * 10)))
        self.assertEqual(len(out["edges"]), 10 + extra)
        self.assertTrue(set(out["edges"]) <= set(cut))

    def test_from_a_walk_state_only_what_is_left_of_the_cut(self):
        cube = unit_cube()
        cut = self.cube_cut(cube)
        off_cut = next(e for e in range(cube.edge_count) if e not in set(cut) and cube.interior_mask()[e])
        start = np.zeros(cube.edge_count, dtype=bool)
        start[cut[:5] + [off_cut]] = True
        out = teacher.teach_program(cube, cut, initial_seams=start)
        self.assertEqual(out["program_cut_edges"], len(cut) - 5)
        self.assertEqual(sorted(out["edges"][:out["end"]]), sorted(cut[5:]))
        self.assert_grows_from_the_cut(cube, out["edges"][:out["end"]], start)
        self.assertFalse(start[out["edges"]].any())
        done = np.zeros(cube.edge_count, dtype=bool)
        done[cut] = True
        self.assertEqual(teacher.teach_program(cube, cut, initial_seams=done)["end"], 0)


class LoopTeacherTest(unittest.TestCase):
    @staticmethod
    def grows_in_order(mesh, out):
        """Whether every edge of each of the teacher's cuts, after the first,
        touches a vertex cut before it."""
        seams = np.zeros(mesh.edge_count, dtype=bool)
        bounds = list(out["actions"]) + [len(out["edges"])]
        for first, last in zip(bounds, bounds[1:]):
            for k, e in enumerate(out["edges"][first:last]):
                if k > 0 and not teacher.cut_vertices(mesh, seams)[mesh.edges[e]].any():
                    return False
                seams[e] = True
        return True

    def test_rim_to_rim_of_an_open_tube_is_one_straight_column(self):
        tube = open_tube()
        labels, _ = charts.chart_topology(tube, seams_of(tube, []))
        path = teacher.shortest_loop_path(tube, seams_of(tube, []), labels, 0, np.ones(tube.edge_count))
        self.assertEqual(len(path), 3)
        self.assertEqual(len({int(v) % 12 for e in path for v in tube.edges[e]}), 1)
        rims = set(range(12)) | set(range(36, 48))
        self.assertTrue(rims & {int(v) for v in tube.edges[path[0]]})  # grows from a rim

    def test_loop_cuts_leave_disks_grow_from_the_cut_and_are_shorter(self):
        # Without sharp edges the cut is all topology: a knot tube and holed
        # plates, triangulated and smoothed, as large_meshes makes them.
        meshes = {"ring torus": ring_torus()}
        for seed in (2, 7, 9):
            mesh, recipe = large_meshes.make_large(seed)
            meshes[" ".join(recipe)] = mesh
        for name, mesh in meshes.items():
            with self.subTest(name):
                lengths = {}
                for loops in (False, True):
                    out = teacher.teach(mesh, sharp_degrees=180.0, loops=loops)
                    seams = np.zeros(mesh.edge_count, dtype=bool)
                    seams[out["edges"][:out["end"]]] = True
                    self.assertEqual(charts.disk_area_share(mesh, seams), 1.0)
                    lengths[loops] = charts.seam_length(mesh, seams)
                self.assertTrue(self.grows_in_order(mesh, out))
                self.assertEqual(len(set(out["edges"])), len(out["edges"]))
                self.assertLessEqual(lengths[True], lengths[False] * 1.01)

    def test_first_loop_of_a_closed_torus_goes_once_round_it(self):
        mesh = ring_torus()
        out = teacher.teach(mesh, sharp_degrees=180.0, loops=True)
        seams = np.zeros(mesh.edge_count, dtype=bool)
        seams[out["edges"][:out["actions"][1]]] = True
        _, found = charts.chart_topology(mesh, seams)
        self.assertEqual([(c["euler"], c["loops"]) for c in found], [(0, 2)])  # an annulus

class ChoiceKindTest(unittest.TestCase):
    def test_each_kind_of_choice_against_the_frontier(self):
        # A 3 x 3 grid: vertices 5, 6, 9 and 10 are interior, the others lie
        # on the outline, which counts as cut.
        mesh = grid_patch()
        slit = seams_of(mesh, [(5, 6)])
        cases = [
            ("in the frontier", slit, (6, 10), {(6, 10)}, "hit"),
            ("outline and slit", slit, (1, 5), {(6, 10)}, "wrong, joins two cut vertices"),
            ("from the slit inwards", slit, (5, 9), {(6, 10)}, "wrong, extends the cut elsewhere"),
            ("from the outline", seams_of(mesh, []), (1, 5), {(2, 6)}, "wrong, extends the cut elsewhere"),
            ("away from any cut", seams_of(mesh, [(1, 5)]), (6, 10), {(5, 9)}, "wrong, starts away from the cut"),
        ]
        for label, state, edge, frontier, expected in cases:
            with self.subTest(label):
                front = {mesh.edge_id(a, b) for a, b in frontier}
                self.assertEqual(seam_diagnose.choice_kind(mesh, state, front, mesh.edge_id(*edge)), expected)
        # Outline to slit joins two outline loops of the chart: right when
        # joins count, and the frontier still comes first.
        joins = {mesh.edge_id(1, 5), mesh.edge_id(6, 10)}
        for edge, expected in (((1, 5), "hit, a one-edge join"), ((6, 10), "hit")):
            with self.subTest(edge=edge):
                self.assertEqual(seam_diagnose.choice_kind(mesh, slit, {mesh.edge_id(6, 10)}, mesh.edge_id(*edge),
                                                           joins), expected)


class StopBiasTest(unittest.TestCase):
    def test_bias_moves_the_stop_logit_of_a_cached_curve(self):
        # p = 0.5 is logit 0 and p = 0.25 is logit -ln 3: a bias of ln 3
        # makes them 0.75 and 0.5, as a model whose stop bias moved by ln 3.
        curve = model_seams.biased_curve([0.5, 0.25, 1.0], np.log(3.0))
        np.testing.assert_allclose(curve[:2], [0.75, 0.5], atol=1e-6)
        self.assertLessEqual(curve[2], 1.0)
        self.assertEqual(model_seams.biased_curve([0.1, 0.9], 0.0), [np.float32(0.1), np.float32(0.9)])
        # A scale of 2 doubles the logit first: ln 3 becomes ln 9 (p = 0.9),
        # and with a bias of -ln 9 it is 0 again (p = 0.5).
        np.testing.assert_allclose(model_seams.biased_curve([0.75], 0.0, 2.0), [0.9], atol=1e-6)
        np.testing.assert_allclose(model_seams.biased_curve([0.75], -np.log(9.0), 2.0), [0.5], atol=1e-6)


class ProgramPeakRuleTest(unittest.TestCase):
    """The evaluation scores seams as the program keeps them: its Cut
    Density levels, the level it starts at, and the seam inference
    threshold, read from the program's own sources."""

    def source(self, path):
        with open(os.path.join(ROOT, "src", path)) as stream:
            return stream.read()

    def test_cut_densities_and_floor_are_the_programs(self):
        parameters = self.source("inference/requests/seam_request_parameters.h")
        levels = re.search(r"kStopConfidence\[\] = \{([^}]*)\}", parameters).group(1)
        self.assertEqual([float(v) for v in levels.split(",")], list(model_seams.CUT_DENSITIES.values()))
        defaults = self.source("appstate/tool_settings.cpp")
        threshold = re.search(r"seam_inference_threshold = PropertyCell<float>::fresh\(([0-9.]+)F\)", defaults)
        self.assertAlmostEqual(float(threshold.group(1)), model_seams.MIN_STOP_CONFIDENCE)
        first = int(re.search(r"uv_seam_cut_count = PropertyCell<std::uint8_t>::fresh\((\d+)\)", defaults).group(1))
        self.assertEqual(list(model_seams.CUT_DENSITIES)[first], model_seams.DEFAULT_CUT_DENSITY)

    def test_a_peak_under_the_floor_keeps_nothing_and_density_moves_the_peak(self):
        class PeakTest:
            """mlcore's stop_curve_peak, written out for the test."""
            @staticmethod
            def stop_curve_peak(curve, relative, floor):
                lo, hi = min(curve), max(curve)
                for r in samples.curve_peaks(np.array(curve, dtype=np.float32), floor):
                    if (curve[r] - lo) / (hi - lo) - relative > 1e-12:
                        return r
                return None
        chosen = list(range(6))
        early_then_high = [0.0, 0.85, 0.3, 0.4, 0.9, 0.1, 0.0]
        self.assertEqual(model_seams.kept_count(PeakTest, chosen, early_then_high, "low"), 1)
        self.assertEqual(model_seams.kept_count(PeakTest, chosen, early_then_high, "mid"), 4)
        # A peak at 0.7 clears the relative test but not the floor of 0.8.
        self.assertEqual(model_seams.kept_count(PeakTest, chosen, [0.0, 0.7, 0.1, 0.0, 0.0, 0.0, 0.0]), 0)


class WalkKeptLogTest(unittest.TestCase):
    """walk_kept.py reads from a seam request's log lines whether the walk's
    cut was kept; every line the piece cut logs must read the way the code
    that logs it decides, so a reworded line cannot pass for a kept walk."""

    # A distinctive part of each logged text, and what the line says of a
    # piece whose walk cut something (None: nothing on its own).
    EXPECTED = [("unwraps whole with distortion", None),
                ("The walk's charts of a piece of", "re-split"),
                ("normal charts cut it instead", "given way"),
                ("and cut it instead", "given way"),
                ("is cut along its creases", "given way"),
                ("normal charts need no cut there", "given way")]

    def logged_texts(self):
        with open(os.path.join(ROOT, "src", "inference", "seam", "seam_piece_cut.cpp")) as stream:
            source = stream.read()
        texts = []
        for call in re.finditer(r"log_info\(\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)", source):
            text = "".join(re.findall(r"\"((?:[^\"\\]|\\.)*)\"", call.group(1)))
            texts.append(re.sub(r"\{[^}]*\}", "7", text))
        return texts

    def test_each_logged_line_reads_as_the_piece_cut_decides(self):
        texts = self.logged_texts()
        self.assertEqual(len(texts), len(self.EXPECTED))
        for text in texts:
            expected = [kind for part, kind in self.EXPECTED if part in text]
            with self.subTest(text):
                self.assertEqual(len(expected), 1)
                self.assertEqual(walk_kept.decision(True, [text]), expected[0] or "kept")

    def test_an_empty_walk_gives_way_and_a_later_fallback_overrides_a_re_split(self):
        resplit, fallback = [t for t in self.logged_texts() if "charts of a piece" in t or "(7 charts split" in t]
        self.assertEqual(walk_kept.decision(False, []), "given way")
        self.assertEqual(walk_kept.decision(True, []), "kept")
        self.assertEqual(walk_kept.decision(True, [resplit, fallback]), "given way")


class SplitTest(unittest.TestCase):
    def test_held_out_splits_are_disjoint_and_cover_every_procedural_kind(self):
        # A split that holds out one seed residue sees one kind only (the kind
        # is the seed mod 5), and checkpoints chosen on it are blind to the rest.
        splits = {name: seam_eval.held_out_names(name) for name in ("test", "validation")}
        self.assertFalse(set(splits["test"]) & set(splits["validation"]))
        for name, names in splits.items():
            seeds = [int(n[len("proc_"):]) for n in names if n.startswith("proc_")]
            kinds = [procedural.KINDS[s % len(procedural.KINDS)] for s in seeds]
            with self.subTest(split=name):
                self.assertEqual(150, len(seeds))
                self.assertEqual({k: 30 for k in procedural.KINDS}, {k: kinds.count(k) for k in set(kinds)})
                self.assertTrue(all(s < 1500 for s in seeds))  # later seeds are training only


class GeneratorRangeTest(unittest.TestCase):
    def test_a_later_seed_range_of_large_meshes_under_its_own_prefix(self):
        # Only the meshes of at least --least-faces, under --prefix, each the
        # same mesh its seed gives without the options.
        seeds = range(2000, 2012)
        with tempfile.TemporaryDirectory() as out:
            count = procedural.write_meshes(out, "bigturned", seeds,
                                            procedural.at_least_faces(turned_meshes.make_turned, 3300), "index.json")
            with open(os.path.join(out, "index.json")) as stream:
                index = {row["name"]: row["faces"] for row in json.load(stream)}
        expected = {}
        for seed in seeds:
            mesh, _ = turned_meshes.make_turned(seed)
            if mesh is not None and len(mesh.faces) >= 3300:
                expected[f"bigturned_{seed:05d}"] = len(mesh.faces)
        self.assertEqual(index, expected)
        self.assertEqual(count, len(expected))
        self.assertTrue(0 < len(expected) < len(seeds))


class GenusMeshTest(unittest.TestCase):
    def test_generated_meshes_are_closed_manifolds_of_their_genus(self):
        # Holes that touched along an edge or a corner would give a surface
        # that is not manifold, or a genus other than the recipe's; a tube
        # whose frames did not close up would leave its last ring unjoined.
        cases = [("holed", holed_meshes.make_holed, 2, 30), ("large", large_meshes.make_large, 1, 30),
                 ("bored", bored_meshes.make_bored, 1, 30), ("smooth", smooth_meshes.make_smooth, 0, 30),
                 ("gear", gear_meshes.make_gear, 1, 30), ("stepped", stepped_meshes.make_stepped, 2, 30),
                 ("turned", turned_meshes.make_turned, 0, 30)]
        for generator, make, lowest_genus, least in cases:
            made, kinds, genera = 0, set(), set()
            for seed in range(40):
                mesh, recipe = make(seed)
                if mesh is None:
                    continue
                made += 1
                kind, genus = recipe[0].rsplit("_genus_", 1)
                kinds.add((kind, "triangulated" in recipe))
                genera.add(int(genus))
                with self.subTest(generator=generator, seed=seed, recipe=recipe):
                    self.assertTrue(all(len(faces) == 2 for faces in mesh.edge_faces))
                    self.assertTrue(mesh.is_manifold())
                    self.assertGreaterEqual(int(genus), lowest_genus)
                    self.assertEqual(2 - 2 * int(genus), mesh.vertex_count - mesh.edge_count + len(mesh.faces))
                    self.assertTrue(procedural.MIN_FACES <= len(mesh.faces) <= procedural.MAX_FACES)
                    self.assertGreater(float(mesh.face_normals_areas()[1].min()), 0.0)
            self.assertGreater(made, least, generator)
            if generator == "large":
                self.assertEqual({(k, t) for k in ("closed_tube", "plate") for t in (False, True)}, kinds)
            if generator == "bored":
                self.assertEqual({("bored_plate", False), ("bored_plate", True), ("cad_plate", True)}, kinds)
            if generator == "smooth":
                self.assertEqual({(k, t) for k in ("ellipsoid", "blob") for t in (False, True)}, kinds)
            if generator == "gear":
                # Plain and CAD-tessellated gears, some with lightening holes.
                self.assertEqual({("gear", False), ("gear", True), ("cad_gear", True)}, kinds)
                self.assertTrue(1 in genera and max(genera) > 1, genera)
            if generator == "stepped":
                self.assertEqual({("stepped_plate", True)}, kinds)
            if generator == "turned":
                self.assertEqual({("turned_part", True)}, kinds)
                self.assertEqual({0, 1}, genera)  # spools and bushings

    def test_gear_is_sharp_round_its_teeth_and_smooth_along_its_bore(self):
        # A gear of 10 teeth, one ring of quads and 2 wall rows: the top and
        # bottom rims of the toothed outline and of the bore are sharp, and
        # no edge running round the bore wall between its rows is.
        teeth, wall_rows = 10, 2
        points, faces = gear_meshes.gear_disk(teeth, 1.0, 0.2, 0.4, 1, 1, 0)
        mesh = bored_meshes.extrude(points, faces, 0.5, wall_rows)
        self.assertTrue(mesh.is_manifold())
        self.assertEqual(0, mesh.vertex_count - mesh.edge_count + len(mesh.faces))  # genus 1
        sharp = mesh.edge_normal_cosines() < np.cos(np.radians(teacher.SHARP_DEGREES))
        ends = mesh.positions[mesh.edges]
        at_bore = np.abs(np.linalg.norm(ends[:, :, :2], axis=2) - 0.4) < 1e-9
        # Edges of the top and bottom faces, less the radial ones from the
        # bore to the outline.
        on_rim = (np.abs(np.abs(ends[:, :, 2]) - 0.25) < 1e-9).all(axis=1) & (at_bore[:, 0] == at_bore[:, 1])
        self.assertEqual(2 * 2 * 4 * teeth, int(on_rim.sum()))  # outline and bore, top and bottom
        self.assertTrue(sharp[on_rim].all())
        bore_ring = at_bore.all(axis=1) & (np.abs(ends[:, :, 2]) < 1e-9).all(axis=1)
        self.assertEqual(4 * teeth, int(bore_ring.sum()))
        self.assertFalse(sharp[bore_ring].any())

    def test_bored_plate_is_sharp_at_its_rims_and_smooth_along_its_bores(self):
        # A 2 x 1 plate with one bore of 12 segments, 3 wall rows: the sharp
        # edges (teacher's angle) are the rims of the bore and of the
        # outline, top and bottom, and the plate's four vertical corners;
        # none runs round the bore wall between its rings.
        segments, wall_rows = 12, 3
        points, faces = bored_meshes.holed_grid(2, 1, segments, 2, {(1, 0): 0.3})
        mesh = bored_meshes.extrude(points, faces, 0.8, wall_rows)
        self.assertTrue(mesh.is_manifold())
        self.assertEqual(0, mesh.vertex_count - mesh.edge_count + len(mesh.faces))  # genus 1
        outline = 2 * (2 + 1) * segments // 4
        sharp = mesh.edge_normal_cosines() < np.cos(np.radians(teacher.SHARP_DEGREES))
        self.assertEqual(2 * (outline + segments) + 4 * wall_rows, int(sharp.sum()))
        heights = mesh.positions[mesh.edges, 2]
        inner_ring = (np.abs(heights) < 0.4 - 1e-9).all(axis=1) & (heights[:, 0] == heights[:, 1])
        self.assertEqual((wall_rows - 1) * (outline + segments), int(inner_ring.sum()))
        self.assertFalse(sharp[inner_ring].any())

    def test_stepped_bore_is_a_stack_of_rings_between_sharp_rims(self):
        # A 2 x 1 plate with one bore of 16 segments, chamfered at the top
        # and counterbored at the bottom: every corner of the bore's profile
        # (face to chamfer, chamfer to wall, wall to step, step to the
        # counterbore's wall, that wall to the face) is a sharp ring, and no
        # edge across a ring is sharp, so that cutting the rims leaves four
        # annuli round the bore.
        segments, thickness, radius, inner = 16, 1.0, 0.3, 0.6
        points, faces = bored_meshes.holed_grid(2, 1, segments, 1, {(1, 0): radius})
        profile = stepped_meshes.bore_profile(["chamfer", "counterbore"], inner, [(1 - inner) * radius, 0.3], thickness)
        bore = np.array([1.0, 0.0])

        def profiles(loop):
            centre = points[loop].mean(axis=0)
            if np.allclose(centre, bore):
                return bore, profile
            return centre, [(1.0, thickness / 2), (1.0, -thickness / 2)]

        mesh = stepped_meshes.extrude_profiled(points, faces, thickness, profiles)
        self.assertTrue(mesh.is_manifold())
        self.assertEqual(0, mesh.vertex_count - mesh.edge_count + len(mesh.faces))  # genus 1
        self.assertEqual(5, len(profile))
        sharp = mesh.edge_normal_cosines() < np.cos(np.radians(teacher.SHARP_DEGREES))
        ends = mesh.positions[mesh.edges]
        from_bore = np.linalg.norm(ends[:, :, :2] - bore, axis=2)
        on_bore = (from_bore < radius + 1e-9).all(axis=1)
        rings = on_bore & (np.abs(from_bore[:, 0] - from_bore[:, 1]) < 1e-9) & (ends[:, 0, 2] == ends[:, 1, 2])
        self.assertEqual(5 * segments, int(rings.sum()))
        self.assertTrue(sharp[rings].all())
        self.assertFalse(sharp[on_bore & ~rings].any())
        outline = 2 * (2 + 1) * segments // 4
        self.assertEqual(2 * outline + 4 + 5 * segments, int(sharp.sum()))

    def test_turned_part_cut_at_its_rims_is_two_caps_and_a_stack_of_annuli(self):
        # Every corner of a turned part's profile is a sharp ring, and the
        # faces between them are not sharp across: cut along its sharp
        # edges, a solid part is its two caps (disks) and one annulus per
        # profile segment, a bushing annuli only. Random profiles, so that
        # chamfers in both directions and shoulders are all met.
        for seed in range(12):
            rng = np.random.default_rng(seed)
            outline, height = turned_meshes.stepped_outline(rng, 4, 0.0)
            for closed in (False, True):
                profile = outline + [(0.05, -height / 2), (0.05, height / 2)] if closed else outline
                mesh = turned_meshes.revolve(profile, 24, closed)
                with self.subTest(seed=seed, closed=closed):
                    self.assertTrue(mesh.is_manifold())
                    self.assertEqual(0 if closed else 2, mesh.vertex_count - mesh.edge_count + len(mesh.faces))
                    sharp = mesh.edge_normal_cosines() < np.cos(np.radians(teacher.SHARP_DEGREES))
                    self.assertEqual(24 * len(profile), int(sharp.sum()))  # a ring per corner
                    _, cut = charts.chart_topology(mesh, sharp)
                    disks = [c for c in cut if c["disk"]]
                    annuli = [c for c in cut if c["euler"] == 0 and c["loops"] == 2]
                    self.assertEqual(0 if closed else 2, len(disks))
                    self.assertEqual(len(profile) if closed else len(profile) - 1, len(annuli))
                    self.assertEqual(len(cut), len(disks) + len(annuli))

    def test_closed_tube_meets_itself_and_keeps_its_strands_apart(self):
        # The tube of a torus knot: every ring the same radius round the
        # curve, and the radius less than half the gap between strands.
        rng = np.random.default_rng(5)
        centre = large_meshes.torus_knot(rng)(np.arange(300) / 300)
        frames = large_meshes.transported_frames(centre)
        for (normal, tangent), (next_normal, _) in zip(frames, frames[1:] + frames[:1]):
            self.assertAlmostEqual(float(normal @ tangent), 0.0, places=6)
            self.assertGreater(float(normal @ next_normal), 0.95)
        radius = large_meshes.swept_radius(centre, rng)
        steps = np.linalg.norm(np.roll(centre, -1, axis=0) - centre, axis=1)
        self.assertLess(radius, 0.05 * steps.sum() + 1e-12)
        self.assertIsNone(large_meshes.swept_radius(np.concatenate([centre[:150], centre[:150] + 1e-4]), rng))


class DistortionTest(unittest.TestCase):
    TRIANGLE = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 1.0]])

    def test_triangle_distortion_table(self):
        flat = self.TRIANGLE[:, :2] * np.array([1.0, np.sqrt(2.0)])
        cases = [
            ("isometric", flat, 1.0, 1.0),
            ("uniformly scaled", 3.0 * flat, 1.0, 9.0),
            ("stretched twice along one axis", flat * np.array([2.0, 1.0]), 2.0, 2.0),
            ("folded over", flat * np.array([-1.0, 1.0]), metrics.DISTORTION_CAP, -1.0),
        ]
        for name, uvs, conformal, ratio in cases:
            with self.subTest(name):
                area, conf, det = metrics.triangle_distortion(self.TRIANGLE, uvs, np.array([[0, 1, 2]]))
                self.assertAlmostEqual(area[0], np.sqrt(2.0) / 2.0)
                self.assertAlmostEqual(conf[0], conformal)
                self.assertAlmostEqual(det[0], ratio)

    def test_scaled_island_has_no_area_distortion_and_refused_island_counts_capped(self):
        island = (self.TRIANGLE, 5.0 * self.TRIANGLE[:, :2] * np.array([1.0, np.sqrt(2.0)]), np.array([[0, 1, 2]]))
        self.assertAlmostEqual(metrics.distortion([island], [1.0])["area"], 1.0)
        half_area = np.sqrt(2.0) / 2.0
        mixed = metrics.distortion([island, (1, "UnwrapNoBoundaries")], [half_area, half_area])
        self.assertAlmostEqual(mixed["conformal"], (1.0 + metrics.DISTORTION_CAP) / 2.0)
        self.assertAlmostEqual(mixed["folded"], 0.5)

    def test_figures_without_unwrap_on_the_cut_cube(self):
        cube = unit_cube()
        figures = metrics.seam_figures(cube, teacher.sharp_edges(cube, 60.0), with_unwrap=False)
        self.assertEqual(figures["charts"], 6)
        self.assertEqual(figures["disk_share"], 1.0)
        self.assertAlmostEqual(figures["seam_length"], 12.0 / np.sqrt(6.0))


    def test_density_spread_of_one_island_half_stretched(self):
        # Two triangles of one island, one laid out at four times the other's
        # UV area: their texel densities differ twice, and equal islands
        # scaled apart spread nothing.
        positions = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1.0, 1.0, 0.0]])
        triangles = np.array([[0, 1, 2], [1, 3, 2]])
        even = (positions, positions[:, :2].copy(), triangles)
        stretched = positions[:, :2].copy()
        stretched[3] = [2.5, 2.5]
        cases = [("even", [even], 1.0),
                 ("two islands at different scales", [even, (positions, 7.0 * positions[:, :2], triangles)], 1.0),
                 ("one triangle at four times the area", [(positions, stretched, triangles)], 2.0)]
        for name, islands, spread in cases:
            with self.subTest(name):
                self.assertAlmostEqual(metrics.distortion(islands, [1.0] * len(islands))["density_spread"], spread)


    def test_seam_visibility_against_the_whole_mesh(self):
        # The grid's top row of vertices hidden (openness 0), the rest open:
        # seams along that row score 0, a row through the open middle the
        # whole mesh's mean over its own, and no seam gives no figure.
        grid = grid_patch(4)
        openness = np.ones(grid.vertex_count)
        openness[20:25] = 0.0
        top = [(20 + x, 21 + x) for x in range(4)]
        middle = [(10 + x, 11 + x) for x in range(4)]
        lengths = np.linalg.norm(np.diff(grid.positions[grid.edges], axis=1)[:, 0], axis=1)
        mean = (lengths @ openness[grid.edges].mean(axis=1)) / lengths.sum()
        cases = [("hidden row", top, 0.0), ("open row", middle, 1.0 / mean)]
        for name, pairs, visibility in cases:
            with self.subTest(name):
                self.assertAlmostEqual(metrics.seam_visibility(grid, seams_of(grid, pairs), openness), visibility)
        self.assertIsNone(metrics.seam_visibility(grid, np.zeros(grid.edge_count, dtype=bool), openness))


class SeamPathTest(unittest.TestCase):
    def test_excess_and_turning_of_straight_and_stair_stepped_seams(self):
        grid = grid_patch(4)

        def at(x, y):
            return y * 5 + x

        straight = [(at(x, 2), at(x + 1, 2)) for x in range(4)]
        stairs = [(0, 1), (1, 1), (1, 2), (2, 2), (2, 3), (3, 3), (3, 4)]
        stepped = [(at(*a), at(*b)) for a, b in zip(stairs, stairs[1:])]
        cases = [("straight row", straight, 0.0, 0.0), ("staircase", stepped, np.sqrt(2.0) - 1.0, 90.0)]
        for name, pairs, excess, turning in cases:
            with self.subTest(name):
                figures = seam_paths.path_figures(grid, seams_of(grid, pairs))
                self.assertEqual(figures["paths"], 1)
                self.assertAlmostEqual(figures["excess"], excess)
                self.assertAlmostEqual(figures["excess_worst"], excess)
                self.assertAlmostEqual(figures["turning"], turning)

    def test_a_loop_is_one_path_measured_in_spans(self):
        # A square loop of 16 edges round the middle of an 8 x 8 grid: its
        # spans of at most SPAN_EDGES edges each turn one corner at most,
        # and the path turns 90 degrees at 4 of its 16 vertices.
        grid = grid_patch(8)
        ring = [(x, 2) for x in range(2, 6)] + [(6, y) for y in range(2, 6)]
        ring += [(x, 6) for x in range(6, 2, -1)] + [(2, y) for y in range(6, 2, -1)]
        pairs = [(y * 9 + x, b * 9 + a) for (x, y), (a, b) in zip(ring, ring[1:] + ring[:1])]
        paths = seam_paths.seam_paths(grid, seams_of(grid, pairs))
        self.assertEqual([len(p) for p in paths], [17])
        self.assertEqual(paths[0][0], paths[0][-1])
        figures = seam_paths.path_figures(grid, seams_of(grid, pairs))
        self.assertAlmostEqual(figures["turning"], 90.0 * 3 / 15)
        self.assertGreater(figures["excess"], 0.0)
        self.assertLess(figures["excess"], np.sqrt(2.0) - 1.0)
        # A loop of 8 edges round one vertex, shorter than a span: two spans
        # still, each round two corners.
        square = [(3, 3), (4, 3), (5, 3), (5, 4), (5, 5), (4, 5), (3, 5), (3, 4)]
        small = [(y * 9 + x, b * 9 + a) for (x, y), (a, b) in zip(square, square[1:] + square[:1])]
        self.assertAlmostEqual(seam_paths.path_figures(grid, seams_of(grid, small))["excess_worst"],
                               4.0 / (2.0 * np.sqrt(2.0)) - 1.0)

    def test_paths_end_where_seams_branch_and_at_the_border(self):
        grid = grid_patch(4)
        cross = [(2 * 5 + x, 2 * 5 + x + 1) for x in range(4)] + [(y * 5 + 2, (y + 1) * 5 + 2) for y in range(4)]
        paths = seam_paths.seam_paths(grid, seams_of(grid, cross))
        self.assertEqual(sorted(len(p) for p in paths), [3, 3, 3, 3])
        self.assertTrue(all(12 in (p[0], p[-1]) for p in paths))

    def test_shortest_way_across_a_folded_edge_is_unfolded(self):
        a, b = np.zeros(3), np.array([2.0, 0.0, 0.0])
        self.assertAlmostEqual(seam_paths.unfolded_distance(a, b, np.array([1.0, 1.0, 0.0]),
                                                            np.array([1.0, 0.0, 1.0])), 2.0)
        self.assertIsNone(seam_paths.unfolded_distance(a, b, np.array([-1.0, 1.0, 0.0]),
                                                       np.array([6.0, 0.0, 1.0])))


class HeadFitLabelTest(unittest.TestCase):
    """The labels a stop head is fitted to along a recorded walk."""

    def test_targets_rise_at_the_good_cut_and_stay_zero_where_a_chart_is_not_a_disk(self):
        good = np.array([False, True, True, True, False, True] + [True] * 40)
        targets, weights, reach = head_fit.walk_targets(good, 2, 0.8, 20.0, 6.0, 1.0)
        self.assertTrue(np.all(targets[:2] == 0.0) and np.all(weights[:2] == 6.0))
        self.assertGreater(targets[2], 0.95)
        self.assertEqual((targets[4], weights[4]), (0.0, 6.0))
        self.assertTrue(np.all(np.diff(targets[5:]) <= 0.0), "the target falls past the good cut")
        self.assertEqual(reach, 22)
        never, _, never_reach = head_fit.walk_targets(good, -1, 0.8, 20.0, 6.0, 1.0)
        self.assertFalse(never.any())
        self.assertEqual(never_reach, len(good) - 1)

    def test_margin_sets(self):
        cases = [  # first good cut, window states, states held under it
            (40, range(40, 51), set(range(0, 31)) | {44}),
            (0, range(0, 4), {44}),
        ]
        for first_stop, window, before in cases:
            good = np.ones(60, dtype=bool)
            good[44] = False
            walk = dict(first_stop=first_stop, keep=np.arange(60), good=good)
            window_mask, before_mask = head_fit.margin_sets(walk)
            self.assertEqual(set(np.flatnonzero(window_mask)), set(window) - {44}, first_stop)
            self.assertEqual(set(np.flatnonzero(before_mask)), before, first_stop)
        self.assertIsNone(head_fit.margin_sets(dict(first_stop=-1, keep=np.arange(5), good=np.ones(5, bool))))

    def test_held_out_walks_are_a_fixed_share_by_name(self):
        names = [f"proc_{i:05d}" for i in range(2000)]
        held = [n for n in names if head_fit.held_out(n, 0.2)]
        self.assertAlmostEqual(len(held) / len(names), 0.2, delta=0.03)
        self.assertEqual(held, [n for n in names if head_fit.held_out(n, 0.2)])
        self.assertFalse(any(head_fit.held_out(n, 0.0) for n in names))


if __name__ == "__main__":
    unittest.main()
