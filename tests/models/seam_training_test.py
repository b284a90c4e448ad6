"""The seam training scripts' pure parts (tools/ml/seam): the states a
sample draws and their stop targets, the edge masks its losses hold against
a step, the DAgger rounds' labelled states, and the kind weights and
anchors of a run. Needs numpy and scipy (scripts/setup installs both)."""

import argparse
import json
import os
import random
import tempfile
import unittest

import numpy as np

# seam_fixtures puts the scripts of tools/ml on the path.
from seam_fixtures import grid_patch, open_tube, ring_torus, seams_of, unit_cube

import bored_meshes  # noqa: E402
import charts  # noqa: E402
import procedural  # noqa: E402
import rollouts  # noqa: E402
import samples  # noqa: E402
import teacher  # noqa: E402
import train  # noqa: E402
import turned_meshes  # noqa: E402
from polymesh import PolyMesh, UnionFind, write_off  # noqa: E402


class WalkLabelTest(unittest.TestCase):
    def test_first_good_cut_finds_the_first_length_that_holds(self):
        candidates = list(range(2, 400, 3))
        for threshold in (0, 2, 3, 5, 100, 101, 397, 398, 1000):
            with self.subTest(threshold=threshold):
                calls = []

                def ok(t):
                    calls.append(t)
                    return t >= threshold

                expected = next((t for t in candidates if t >= threshold), -1)
                self.assertEqual(rollouts.first_good_cut(candidates, ok), expected)
                self.assertLess(len(calls), 30)
        self.assertEqual(rollouts.first_good_cut([], lambda t: True), -1)

    def test_walk_target_peaks_at_the_good_cut_and_falls_past_it(self):
        targets = [samples.falling_target(t, 40, 0.8, 20.0) for t in range(40, 60)]
        self.assertGreater(targets[0], 0.95)
        self.assertTrue(all(a > b for a, b in zip(targets, targets[1:])))
        self.assertLess(targets[-1], 0.05)

    def test_curve_peaks_are_the_local_maxima_the_peak_test_can_pick(self):
        cases = [
            ([0.1, 0.9, 0.2], 0.5, [1]),
            ([0.1, 0.9, 0.2, 0.6, 0.3], 0.5, [1, 3]),
            ([0.1, 0.6, 0.3, 0.4, 0.2], 0.5, [1]),  # the second peak is below the floor
            ([0.1, 0.7, 0.7, 0.7, 0.2], 0.5, [1]),  # a plateau counts from its first state
            ([0.1, 0.7, 0.7, 0.7], 0.5, []),  # a plateau that runs to the end
            ([0.9, 0.2, 0.1, 0.8], 0.5, []),  # neither end is a peak
            ([0.2, 0.6, 0.6, 0.8, 0.1], 0.5, [3]),  # a step up is no peak
            ([], 0.5, []),
        ]
        for curve, floor, expected in cases:
            with self.subTest(curve=curve):
                self.assertEqual(samples.curve_peaks(np.array(curve, dtype=np.float32), floor), expected)

    def test_hard_states_are_peaks_off_the_good_cut_and_early_disks(self):
        curve = np.full(200, 0.1, dtype=np.float32)
        curve[[5, 40, 150, 180]] = 0.9  # 40 is the good cut; 150 and 180 lie far past it
        disks = np.zeros(200, dtype=bool)
        disks[[5, 6, 12]] = True
        disks[40:] = True
        rng = np.random.default_rng(3)
        for count in (1, 2, 4, 8):
            with self.subTest(count=count):
                states = samples.hard_states(curve, disks, 40, rng, count)
                self.assertEqual(len(states), len(set(states)))
                self.assertEqual(len(states), min(count, 5))
                self.assertTrue(set(states) <= {5, 6, 12, 150, 180})
                if count >= 4:  # two peaks drawn from 5, 150 and 180
                    self.assertTrue(set(states) & {150, 180})
                    self.assertTrue(set(states) & {5, 6, 12})
        # A walk that never reaches a good cut: every disk state is a hard one.
        self.assertEqual(samples.hard_states(np.full(10, 0.1), np.ones(10, dtype=bool), -1, rng, 20),
                         list(range(10)))


    def test_tail_states_are_the_end_and_the_highest_past_the_reach(self):
        rising = np.linspace(0.1, 0.9, 101)  # rises to the end: no peak there
        cases = [
            (rising, 40, 2, [99, 100]),
            (np.concatenate([np.full(60, 0.1), [0.7], np.full(40, 0.2)]), 40, 1, [60, 100]),
            (rising, 100, 2, [100]),  # the draws reach the end already
            (rising, 150, 2, [100]),
            (np.array([0.5]), 0, 2, [0]),
        ]
        for curve, reach, count, expected in cases:
            with self.subTest(reach=reach, count=count):
                self.assertEqual(samples.tail_states(curve, reach, count), expected)

    def test_rollout_stops_before_the_first_disk_stay_in_the_walks_prefix(self):
        disks = np.zeros(501, dtype=bool)
        disks[120:] = True
        cases = [  # (disks per state, before_disk, highest state a draw may reach)
            (disks, True, 120),
            (disks, False, 500),
            (np.zeros(501, dtype=bool), True, 500),  # never all disks: the whole walk
            (np.ones(501, dtype=bool), True, 0),  # a disk before any cut
        ]
        for flags, before_disk, reach in cases:
            with self.subTest(before_disk=before_disk, reach=reach):
                stops = rollouts.rollout_stops(450, 500, flags, 200, before_disk, np.random.default_rng(3))
                self.assertEqual(stops[0], 450)  # where the walk stops is always labelled
                self.assertEqual(len(stops), 200)
                self.assertLessEqual(max(stops[1:]), reach)
                self.assertGreaterEqual(min(stops[1:]), 0)
                self.assertGreaterEqual(max(stops[1:]), reach * 0.9)  # the draws cover the range

    def test_sliver_states_are_drawn_before_each_split_away_from_sharp_edges(self):
        patch = grid_patch(4)
        square = [(7, 8), (8, 13), (13, 12), (12, 7)]  # the last step closes a one-face chart
        walk = np.array([patch.edge_id(a, b) for a, b in [(5, 6), (6, 7)] + square])
        split = charts.walk_split_steps(patch, walk)
        self.assertEqual(rollouts.sliver_states(split, seams_of(patch, []), walk), [4, 5])
        self.assertEqual(rollouts.sliver_states(split, seams_of(patch, [(12, 7)]), walk), [])  # the teacher's own cut
        disks = np.zeros(7, dtype=bool)
        cases = [  # (split states, before_disk, first all-disk state, draws allowed)
            ([4, 5], False, None, {4, 5}),
            ([4, 5], True, 4, {4}),  # past the first all-disk state: not drawn
            ([4, 5], True, 2, set(range(3))),  # none within reach: drawn along the walk as before
            ([], False, None, set(range(7))),
        ]
        for splits, before_disk, first_disk, allowed in cases:
            with self.subTest(splits=splits, before_disk=before_disk, first_disk=first_disk):
                flags = disks.copy()
                if first_disk is not None:
                    flags[first_disk:] = True
                stops = rollouts.rollout_stops(6, 6, flags, 9, before_disk, np.random.default_rng(5), splits)
                self.assertEqual(stops[0], 6)
                self.assertEqual(len(stops), 9)
                self.assertLessEqual(set(stops[1:]), allowed)

    def test_soft_path_states_are_where_a_soft_path_goes_on_or_is_left_dangling(self):
        patch = grid_patch(4)  # vertex y * 5 + x; the border is x or y in {0, 4}
        sharp = seams_of(patch, [(1, 6), (12, 17), (17, 22)])
        cases = [  # (walk, states drawn)
            # 7-8 is left with 8 dangling, 11-12 hands on to a sharp edge from its end
            ([(1, 6), (6, 7), (7, 8), (10, 11), (11, 12), (12, 17), (17, 22)], [2, 3, 4]),
            # the path from 6 is finished on the border at 3: not drawn there
            ([(1, 6), (6, 7), (7, 8), (8, 3), (10, 11), (11, 12), (12, 17), (17, 22)], [2, 3, 5]),
            ([(1, 6), (12, 17), (17, 22)], []),  # sharp edges only
        ]
        for pairs, states in cases:
            with self.subTest(walk=pairs):
                walk = np.array([patch.edge_id(a, b) for a, b in pairs])
                self.assertEqual(rollouts.soft_path_states(patch, walk, sharp), states)

    def test_split_leads_are_the_steps_onto_the_vertex_that_closes_a_sliver(self):
        patch = grid_patch(4)  # vertex (x, y) is 5 y + x
        square = [(7, 8), (8, 13), (13, 12), (12, 7)]  # the face closed last
        cases = [  # (walk, sharp edge pairs, expected lead states)
            ([(5, 6), (6, 7)] + square, [], {4}),  # along, up, left, down: (13, 12) leads into the split
            ([(5, 6), (6, 7)] + square, [(13, 12)], set()),  # a sharp step is the teacher's, not a zigzag
            (square[:3] + [(16, 17), (12, 7)], [], set()),  # the step before is elsewhere
            ([(12, 7)], [], set()),  # nothing before the first step
        ]
        for walk_pairs, sharp_pairs, expected in cases:
            with self.subTest(walk=walk_pairs, sharp=sharp_pairs):
                walk = np.array([patch.edge_id(a, b) for a, b in walk_pairs])
                split = charts.walk_split_steps(patch, walk)
                states = set(np.flatnonzero(split).tolist()) | {0}
                leads = samples.split_leads(split, seams_of(patch, sharp_pairs), patch.edges, walk, states)
                self.assertEqual(leads, expected)


class SoftBeforeSharpTest(unittest.TestCase):
    def test_soft_edges_that_join_no_loops_while_sharp_edges_are_left(self):
        cube = unit_cube()
        cube_sharp = teacher.sharp_edges(cube, teacher.SHARP_DEGREES)
        short, long_ = open_tube(rows=1), open_tube(rows=3)

        def column(tube, rows):  # the edges from rim to rim above vertex 0
            return seams_of(tube, [(r * 12, (r + 1) * 12) for r in range(rows)])

        cases = [  # (mesh, sharp cut, state, expected)
            (cube, cube_sharp, np.zeros(cube.edge_count, bool), ~cube_sharp),  # no loops yet: every soft edge
            (cube, cube_sharp, cube_sharp.copy(), np.zeros(cube.edge_count, bool)),  # sharp cut done: none
            (short, column(short, 1), np.zeros(short.edge_count, bool),
             np.zeros(short.edge_count, bool)),  # every soft edge joins the rims
            (long_, column(long_, 3), np.zeros(long_.edge_count, bool),
             charts.interior_pairs(long_)[:, 0] >= 0),  # none joins them; the column itself is sharp
        ]
        for i, (mesh, sharp, state, expected) in enumerate(cases):
            with self.subTest(case=i):
                expected = expected & ~sharp & ~state & (charts.interior_pairs(mesh)[:, 0] >= 0)
                got = samples.soft_before_sharp(mesh, state, sharp, charts.interior_pairs(mesh))
                np.testing.assert_array_equal(got, expected)
                # Apart from the finished cut the sharp cut is still open, so
                # an empty answer on the short tube is the joins' doing.
                self.assertEqual(teacher.open_sharp_count(mesh, state, sharp) > 0, i != 1)


class WastedSoftEdgeTest(unittest.TestCase):
    def test_soft_edges_outside_the_teachers_cut_that_join_no_loops(self):
        long_ = open_tube(rows=3)
        pairs = charts.interior_pairs(long_)
        interior = pairs[:, 0] >= 0
        column = seams_of(long_, [(r * 12, (r + 1) * 12) for r in range(3)])
        none = np.zeros(long_.edge_count, bool)
        first_rung = seams_of(long_, [(0, 12)])
        cases = [  # (sharp cut, state, teacher's edges from there, expected)
            (none, none, np.flatnonzero(column), interior & ~column),  # the column taught, the rest wasted
            (column, none, [], interior & ~column),  # a sharp edge is never wasted
            (none, first_rung, np.flatnonzero(column & ~first_rung), interior & ~column),  # cut edges are not
        ]
        for i, (sharp, state, taught, expected) in enumerate(cases):
            with self.subTest(case=i):
                np.testing.assert_array_equal(samples.wasted_soft_edges(long_, state, sharp, taught, pairs), expected)
        # Once the column is cut but one rung, that rung joins the tube's
        # two rims: a right choice whether the teacher cuts it or not.
        two_rungs = seams_of(long_, [(12, 24), (24, 36)])
        got = samples.wasted_soft_edges(long_, two_rungs, none, [], pairs)
        self.assertFalse(got[seams_of(long_, [(0, 12)])].any())
        self.assertTrue(got[interior & ~two_rungs & ~first_rung].all())


class SeparateJoinTest(unittest.TestCase):
    def test_joins_stop_counting_once_seams_elsewhere_connect_their_loops(self):
        # A torus of four rings of twelve: seams along rings 0 and 1 leave a
        # one-strip annulus, whose every cross edge joins its two loops, and
        # a wide one; a seam column through the wide one then connects the
        # two rings, and the narrow annulus's joins look like splits.
        angles = 2 * np.pi * np.arange(12) / 12
        rings = []
        for r in range(4):
            phi = 2 * np.pi * r / 4
            radius = 3.0 + np.cos(phi)
            rings.append(np.stack([radius * np.cos(angles), radius * np.sin(angles), np.full(12, np.sin(phi))], 1))
        torus = PolyMesh(*procedural._ring_grid(rings, True, 12))
        ring_seams = [(r * 12 + k, r * 12 + (k + 1) % 12) for r in (0, 1) for k in range(12)]
        cross = seams_of(torus, [(k, 12 + k) for k in range(12)])
        column = [(12, 24), (24, 36), (36, 0)]
        pairs = charts.interior_pairs(torus)
        cases = [  # (seams, joins expected, separate joins expected)
            (ring_seams, cross, cross),
            (ring_seams + column, cross, np.zeros(torus.edge_count, bool)),
        ]
        for seams, joins, separate in cases:
            with self.subTest(seams=len(seams)):
                state = seams_of(torus, seams)
                np.testing.assert_array_equal(charts.loop_joining_edges(torus, state, pairs), joins)
                np.testing.assert_array_equal(samples.separate_joins(torus, state, pairs), separate)


class SharpCutTargetTest(unittest.TestCase):
    def test_the_whole_rest_of_the_sharp_cut_counts_while_it_lasts(self):
        # A plate with two bores: the rims are sharp loops apart from the
        # plate's outline, so partway through the sharp cut the frontier
        # holds only the loop begun while the rims still wait.
        points, faces = bored_meshes.holed_grid(3, 1, 12, 2, {(0, 0): 0.3, (2, 0): 0.3})
        plate = bored_meshes.extrude(points, faces, 0.8, 1)
        out = teacher.teach(plate, loops=True)
        edges, actions = out["edges"], out["actions"]
        sharp = teacher.sharp_edges(plate, teacher.SHARP_DEGREES)
        sharp_end = actions[1]
        self.assertTrue(sharp[edges[:sharp_end]].all())
        apart_seen = False
        for t in range(sharp_end):
            state = np.zeros(plate.edge_count, dtype=bool)
            state[edges[:t]] = True
            got = samples.sharp_cut_targets(edges, actions, t, sharp)
            self.assertEqual(got, edges[t:sharp_end])
            front = samples.frontier(plate, edges, actions, t, state)
            self.assertLessEqual(set(front), set(got))
            apart_seen |= len(front) < len(got)
        self.assertTrue(apart_seen)
        # Where no edge left of the sharp cut touches the seams (the frontier
        # falls back to the whole rest), the teacher goes on apart from
        # them: those states are the jumps, each the start of a loop.
        start = np.zeros(plate.edge_count, dtype=bool)
        jumps = samples.sharp_jump_steps(plate, edges, actions, start, sharp)
        fallbacks = []
        for t in range(1, sharp_end):
            state = np.zeros(plate.edge_count, dtype=bool)
            state[edges[:t]] = True
            on_cut = teacher.cut_vertices(plate, state)
            if not on_cut[plate.edges[edges[t:sharp_end]]].any():
                fallbacks.append(t)
        self.assertEqual(jumps, fallbacks)
        self.assertEqual(len(jumps), 4)
        for t in (sharp_end, out["end"] - 1):  # the joins keep their frontier
            self.assertIsNone(samples.sharp_cut_targets(edges, actions, t, sharp))

    def test_a_first_cut_that_is_not_sharp_has_no_sharp_targets(self):
        torus = ring_torus()
        out = teacher.teach(torus, sharp_degrees=180.0, loops=True)
        sharp = teacher.sharp_edges(torus, teacher.SHARP_DEGREES)
        self.assertFalse(sharp[out["edges"][:out["actions"][1]]].all())
        cases = [(out["edges"], out["actions"], 0), (out["edges"], [], 0), (out["edges"], [2, 5], 3)]
        for edges, actions, t in cases:
            with self.subTest(actions=actions[:3], t=t):
                self.assertIsNone(samples.sharp_cut_targets(edges, actions, t, sharp))
        self.assertEqual(samples.sharp_jump_steps(torus, out["edges"], out["actions"],
                                                  np.zeros(torus.edge_count, dtype=bool), sharp), [])


class EarlyJoinTest(unittest.TestCase):
    @staticmethod
    def joins(mesh, out):
        """(first index, pieces of seam its attach vertices lie on) of each
        cut after the sharp one in the teacher's sequence up to its end."""
        end, sharp = out["end"], teacher.sharp_edges(mesh, teacher.SHARP_DEGREES)
        bounds = [a for a in out["actions"] if a < end] + [end]
        found = []
        for a, b in zip(bounds, bounds[1:]):
            path = out["edges"][a:b]
            if sharp[path].all():
                continue
            state = np.zeros(mesh.edge_count, dtype=bool)
            state[out["edges"][:a]] = True
            pieces = UnionFind(mesh.vertex_count)
            for u, v in mesh.edges[state]:
                pieces.union(int(u), int(v))
            on_cut = teacher.cut_vertices(mesh, state)
            attach = [int(v) for v in np.unique(mesh.edges[path].ravel()) if on_cut[v]]
            found.append((a, len({pieces.find(v) for v in attach})))
        return found

    def test_bore_walls_are_joined_while_their_rims_are_apart(self):
        # A 3 x 1 plate with two bores and one-strip walls. Taught sharp
        # cut first, each wall's join comes after the face joins have
        # connected its rims (one piece); right after its rims, it joins
        # two pieces. The cut is the same either way.
        points, faces = bored_meshes.holed_grid(3, 1, 12, 2, {(0, 0): 0.3, (2, 0): 0.3})
        mesh = bored_meshes.extrude(points, faces, 0.8, 1)
        taught = teacher.teach(mesh, loops=True)
        early = teacher.teach(mesh, loops=True, early_joins=True)
        self.assertEqual(taught["end"], early["end"])
        self.assertEqual(sorted(taught["edges"][:taught["end"]]), sorted(early["edges"][:early["end"]]))
        self.assertEqual(taught["edges"][taught["end"]:], early["edges"][early["end"]:])
        sharp_count = int(teacher.sharp_edges(mesh, teacher.SHARP_DEGREES).sum())

        def wall_joins(out):  # the joins that run down a bore wall
            return [(a, pieces) for a, pieces in self.joins(mesh, out)
                    if np.ptp(mesh.positions[mesh.edges[out["edges"][a]], 2]) > 0]

        self.assertEqual([pieces for _, pieces in wall_joins(taught)], [1, 1])
        early_walls = wall_joins(early)
        self.assertEqual([pieces for _, pieces in early_walls], [2, 2])
        self.assertTrue(all(a < sharp_count for a, _ in early_walls))  # before the sharp cut is whole

    def test_a_cut_without_a_sharp_one_first_is_kept(self):
        mesh = ring_torus()
        out = teacher.teach(mesh, sharp_degrees=180.0, loops=True)
        start = np.zeros(mesh.edge_count, dtype=bool)
        self.assertEqual(teacher.joins_after_rims(mesh, start, out["edges"], out["actions"], out["end"], 180.0),
                         (out["edges"], out["actions"]))

    def test_reorder_rewrites_teacher_and_dagger_files_and_links_walks(self):
        points, faces = bored_meshes.holed_grid(3, 1, 12, 2, {(0, 0): 0.3, (2, 0): 0.3})
        mesh = bored_meshes.extrude(points, faces, 0.8, 1)
        with tempfile.TemporaryDirectory() as work:
            data, source = os.path.join(work, "data"), os.path.join(work, "rounds", "dagger5")
            for folder in (data, source, os.path.join(work, "teacher")):
                os.makedirs(folder)
            write_off(os.path.join(data, "plate.off"), mesh)
            train._save_teaching(os.path.join(work, "teacher", "plate.npz"), teacher.teach(mesh, loops=True))
            state = np.zeros(mesh.edge_count, dtype=bool)
            walk = [int(e) for e in np.flatnonzero(teacher.sharp_edges(mesh, teacher.SHARP_DEGREES))[:5]]
            state[walk] = True
            train._save_teaching(os.path.join(source, "plate__0.npz"),
                                 teacher.teach(mesh, initial_seams=state, loops=True), initial=walk)
            np.savez(os.path.join(source, "plate__walk.npz"), walk=np.array(walk, dtype=np.int64))
            rollouts.reorder(argparse.Namespace(data=data, work=work, dagger=[source], jobs=1))
            out = os.path.join(work, "dagger5")
            self.assertTrue(os.path.islink(os.path.join(out, "plate__walk.npz")))
            expected = [(os.path.join(work, "teacher", "plate.npz"), None),
                        (os.path.join(out, "plate__0.npz"), state)]
            for path, initial in expected:
                with self.subTest(path=os.path.basename(path)):
                    stored = np.load(path)
                    taught = teacher.teach(mesh, initial_seams=initial, loops=True, early_joins=True)
                    self.assertEqual(stored["edges"].tolist(), taught["edges"])
                    self.assertEqual(stored["actions"].tolist(), taught["actions"])
            self.assertEqual(np.load(os.path.join(out, "plate__0.npz"))["initial"].tolist(), walk)


class TieredTeacherTest(unittest.TestCase):
    # A shaft with a 45-degree chamfer at its top (two 45-degree rims) and
    # a square bottom rim; 16 segments keep the rings' own folds at 22.5.
    @staticmethod
    def chamfered_shaft():
        profile = [(0.8, 1.0), (1.0, 0.8), (1.0, 0.0), (1.0, -1.0)]
        return turned_meshes.revolve(profile, 16, closed=False)

    @staticmethod
    def chart_count(mesh, sequence, t):
        state = np.zeros(mesh.edge_count, dtype=bool)
        state[sequence[:t]] = True
        labels, found = charts.chart_topology(mesh, state)
        return len(found), all(c["disk"] for c in found), state

    def test_the_sharpest_rims_come_first_and_every_tier_ends_at_disks(self):
        mesh = self.chamfered_shaft()
        out = teacher.teach_tiered(mesh, loops=True)
        first = teacher.teach(mesh, sharp_degrees=teacher.TIER_SHARP_DEGREES, loops=True)
        tier = out["tier_end"]
        self.assertEqual(out["edges"][:tier], first["edges"][:first["end"]])
        self.assertEqual(self.chart_count(mesh, out["edges"], tier)[:2], (2, True))
        count, disks, state = self.chart_count(mesh, out["edges"], out["end"])
        self.assertEqual((count, disks), (4, True))  # cap, chamfer band, wall, bottom cap
        sharp = teacher.sharp_edges(mesh, teacher.SHARP_DEGREES)
        self.assertTrue(state[sharp].all())
        self.assertEqual(len(out["stop"]), len(out["edges"]) + 1)
        self.assertEqual(int(np.argmax(out["stop"])), out["end"])
        self.assertEqual(out["actions"], sorted(out["actions"]))
        self.assertEqual(out["actions"][0], 0)

    def test_a_second_tier_cut_short_by_the_budget_still_leaves_disks(self):
        # Each 45-degree rim of the second tier is followed by its join, so
        # the states where a cut of it is whole are all disks.
        mesh = self.chamfered_shaft()
        out = teacher.teach_tiered(mesh, loops=True)
        bounds = [a for a in out["actions"] if out["tier_end"] < a <= out["end"]] + [out["end"]]
        disk_states = [t for t in bounds if self.chart_count(mesh, out["edges"], t)[1]]
        self.assertGreater(len(disk_states), 1)
        self.assertLess(disk_states[0], out["end"])

    def test_stop_labels_along_a_tiered_cut(self):
        # Disks with sharp edges left weigh as states that are not disks
        # before the first tier ends and hold the tier target after it; the
        # end holds the teacher's target, well above the tier's.
        mesh = self.chamfered_shaft()
        out = teacher.teach_tiered(mesh, loops=True)
        sharp = teacher.sharp_edges(mesh, teacher.SHARP_DEGREES)
        labels = {}
        for t in range(out["end"] + 1):
            count, disks, state = self.chart_count(mesh, out["edges"], t)
            done = disks and (t >= out["end"] or teacher.open_sharp_count(mesh, state, sharp) == 0)
            labels[t] = (disks, samples.stop_label(disks, done, t >= out["tier_end"], out["stop"][t], 0.8, 20.0, 6.0))
        before = [label for t, (disks, label) in labels.items() if t < out["tier_end"]]
        self.assertTrue(all(label == (0.0, 6.0) for label in before))
        self.assertEqual(labels[out["tier_end"]][1], (samples.TIER_STOP_TARGET, 1.0))
        inside = {label for t, (disks, label) in labels.items() if out["tier_end"] < t < out["end"]}
        self.assertEqual(inside, {(samples.TIER_STOP_TARGET, 1.0), (0.0, 6.0)})
        target, weight = labels[out["end"]][1]
        self.assertGreater(target * 0.95, samples.TIER_STOP_TARGET)
        self.assertEqual(weight, 1.0)
        # Untiered, the same disks before the end are held at 0.
        self.assertEqual(samples.stop_label(True, False, False, 0.9, 0.8, 20.0, 6.0), (0.0, 6.0))
        self.assertEqual(samples.stop_label(False, False, True, 0.9, 0.8, 20.0, 6.0), (0.0, 6.0))

    def test_prepare_writes_the_tier_end_only_for_tiered_cuts(self):
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "teacher"))
            for name, tiers in (("turned_00001", True), ("turned_00002", False)):
                write_off(os.path.join(work, name + ".off"), self.chamfered_shaft())
                train._teach_one((work, work, name, True, tiers, False))
            tiered = np.load(os.path.join(work, "teacher", "turned_00001.npz"))
            self.assertGreater(int(tiered["tier_end"]), 0)
            self.assertLess(int(tiered["tier_end"]), int(tiered["end"]))
            self.assertNotIn("tier_end", np.load(os.path.join(work, "teacher", "turned_00002.npz")))

    def test_walk_states_labelled_in_tiers_go_on_from_the_walk_and_keep_the_tier_end(self):
        # From a walk that has cut the square rim, the tiered teacher still
        # owes the chamfer's two rims; with a budget of one edge the fitted
        # teacher would give up on them, the tiered one never does.
        mesh = self.chamfered_shaft()
        whole = teacher.teach_tiered(mesh, loops=True)
        walk = np.array(whole["edges"][:whole["tier_end"]], dtype=np.int64)
        sharp = teacher.sharp_edges(mesh, teacher.SHARP_DEGREES)
        with tempfile.TemporaryDirectory() as work:
            for tiers in (True, False):
                prefix = os.path.join(work, f"tiers{tiers}_")
                rollouts.label_states(mesh, walk, [0, len(walk)], prefix, 1, True, tiers=tiers)
                for k, t in enumerate((0, len(walk))):
                    taught = np.load(f"{prefix}{k}.npz")
                    self.assertEqual(taught["initial"].tolist(), walk[:t].tolist())
                    self.assertEqual("tier_end" in taught, tiers)
                    count, disks, state = self.chart_count(
                        mesh, walk[:t].tolist() + taught["edges"].tolist(), t + int(taught["end"]))
                    self.assertTrue(disks)
                    self.assertEqual(bool(state[sharp].all()), tiers)
            # From the first tier's end only the second tier is left.
            self.assertEqual(int(np.load(os.path.join(work, "tiersTrue_1.npz"))["tier_end"]), 0)


class ProgramCutLabelTest(unittest.TestCase):
    def test_walk_states_are_taught_what_is_left_of_the_programs_cut_within_the_budget(self):
        # The cube's sharp cut stands in for the program's; the walk takes
        # four of its edges and one off it.
        cube = unit_cube()
        whole = teacher.teach(cube)
        cut = whole["edges"][:whole["end"]]
        off_cut = next(e for e in range(cube.edge_count) if e not in set(cut))
        walk = np.array(cut[:4] + [off_cut], dtype=np.int64)
        budget = 8
        with tempfile.TemporaryDirectory() as work:
            prefix = os.path.join(work, "program_")
            rollouts.label_states(cube, walk, [0, len(walk)], prefix, budget, False, program_cut=cut)
            for k, t, left, end in ((0, 0, len(cut), budget), (1, 5, len(cut) - 4, budget - 5)):
                with self.subTest(state=t):
                    taught = np.load(f"{prefix}{k}.npz")
                    self.assertEqual(taught["initial"].tolist(), walk[:t].tolist())
                    self.assertEqual(int(taught["program_cut_edges"]), left)
                    self.assertEqual(int(taught["end"]), end)
                    self.assertTrue(set(taught["edges"].tolist()) <= set(cut) - set(walk[:t].tolist()))
                    self.assertEqual(float(taught["sharp_degrees"]), teacher.NO_SHARP_DEGREES)


class FailedWalkTest(unittest.TestCase):
    def test_only_walks_that_end_short_of_disks_are_labelled_along_their_states(self):
        mesh = ring_torus()
        cut = teacher.teach(mesh, sharp_degrees=180.0, loops=True)
        first_loop = cut["edges"][:cut["actions"][1]]  # leaves an annulus
        whole = cut["edges"][:cut["end"]]  # leaves disks
        walks = [("annulus", 0.0, -1, first_loop), ("disks_at_its_end", 0.0, -1, whole),
                    ("kept_disks", 1.0, 5, whole), ("good_cut_reached", 0.0, 30, first_loop)]
        with tempfile.TemporaryDirectory() as work:
            data, source = os.path.join(work, "data"), os.path.join(work, "dagger3")
            os.makedirs(data)
            os.makedirs(source)
            with open(os.path.join(source, "rollouts.jsonl"), "w") as log:
                for name, share, good, walk in walks:
                    write_off(os.path.join(data, name + ".off"), mesh)
                    np.savez(os.path.join(source, f"{name}__walk.npz"), walk=np.array(walk, dtype=np.int64))
                    log.write(json.dumps({"name": name, "disk_share": share, "first_good_cut": good}) + "\n")
            args = argparse.Namespace(data=data, work=work, dagger=[source], round=2, states=4, budget=1800,
                                      loops=True, jobs=1)
            self.assertEqual(rollouts.failed(args), ["annulus"])
            files = sorted(os.listdir(os.path.join(work, "failed2")))
            self.assertEqual(files, [f"annulus__dagger3_{k}.npz" for k in range(4)])
            for f in files:
                taught = np.load(os.path.join(work, "failed2", f))
                initial = taught["initial"].tolist()
                self.assertEqual(initial, list(first_loop[:len(initial)]))
                seams = np.zeros(mesh.edge_count, dtype=bool)
                seams[initial + taught["edges"][:int(taught["end"])].tolist()] = True
                self.assertEqual(charts.disk_area_share(mesh, seams), 1.0)


class KindWeightTest(unittest.TestCase):
    SAMPLES = [("large_00001", "a"), ("large_00002", "b"), ("proc_00001", "c"), ("proc_00002", "d")]

    def test_without_weights_the_draws_are_the_uniform_choice_of_earlier_runs(self):
        pick, order, plain = train.sample_picker(self.SAMPLES, {}), random.Random(7), random.Random(7)
        self.assertEqual([pick(order) for _ in range(50)], [plain.choice(self.SAMPLES) for _ in range(50)])
        self.assertRaises(IndexError, train.sample_picker([], {"large": 2.0}), order)  # as choice of nothing

    def test_a_weighted_kind_is_drawn_in_proportion_to_its_weight(self):
        for weights, large_share in (({"large": 3.0}, 0.75), ({"gear": 5.0}, 0.5)):  # 2 x 3 against 2 x 1
            pick, order = train.sample_picker(self.SAMPLES, weights), random.Random(11)
            draws = [pick(order)[0] for _ in range(8000)]
            with self.subTest(weights=weights):
                self.assertAlmostEqual(sum(n.startswith("large_") for n in draws) / len(draws), large_share,
                                       delta=0.02)
                self.assertAlmostEqual(draws.count("large_00001") / len(draws), large_share / 2, delta=0.02)

    def test_weights_must_name_a_kind_and_be_positive(self):
        self.assertEqual(train.kind_weight("large=2.5"), ("large", 2.5))
        for text in ("large", "=2", "large=0", "large=-1", "large=x", "large=inf", "large=nan"):
            with self.subTest(text=text), self.assertRaises(argparse.ArgumentTypeError):
                train.kind_weight(text)


class KindAnchorTest(unittest.TestCase):
    def test_a_kind_anchor_names_a_kind_and_an_existing_file(self):
        with tempfile.NamedTemporaryFile(suffix=".pt") as weights:
            self.assertEqual(train.kind_anchor(f"bigstepped={weights.name}"), ("bigstepped", weights.name))
            for text in (weights.name, f"={weights.name}", "bigstepped=", f"bigstepped={weights.name}.missing"):
                with self.subTest(text=text), self.assertRaises(argparse.ArgumentTypeError):
                    train.kind_anchor(text)


if __name__ == "__main__":
    unittest.main()
