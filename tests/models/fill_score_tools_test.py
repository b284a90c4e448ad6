"""The fill scorer scripts' pure parts (tools/ml/fill_score): reference
loops grown on quad meshes and their reference measures, the quality of a
candidate against its reference, and the rule's pick and the rescoring's
among candidates. Needs numpy (scripts/setup installs it); no torch."""

import os
import sys
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "tools", "ml", "fill_score"),
                os.path.join(HERE, "..", "..", "tools", "ml", "data")]
import dataset  # noqa: E402
import ranking  # noqa: E402
import regions  # noqa: E402
from polymesh import PolyMesh  # noqa: E402


def flat_grid(n, bend=0.0):
    """n x n unit quads in the plane z = bend * x^2, counter-clockwise seen
    from +z."""
    points = [(x, y, bend * x * x) for y in range(n + 1) for x in range(n + 1)]
    faces = [[y * (n + 1) + x, y * (n + 1) + x + 1, (y + 1) * (n + 1) + x + 1, (y + 1) * (n + 1) + x]
             for y in range(n) for x in range(n)]
    return PolyMesh(np.array(points, dtype=float), faces)


def candidate(cost, valid=True, triangles=0, quality=0.5, energy=0.0):
    return {"cost": cost, "energy": energy, "valid": valid, "triangles": triangles, "quality": quality}


class ReferenceLoopTest(unittest.TestCase):
    def test_regions_of_a_grid_are_simple_counter_clockwise_loops_with_regular_interiors(self):
        mesh = flat_grid(8)
        loops = regions.reference_loops(mesh, np.random.default_rng(3), 12, sizes=(4, 30))
        self.assertGreater(len(loops), 5)
        for loop, reference in loops:
            self.assertTrue(regions.MIN_LOOP <= len(loop) <= regions.MAX_LOOP)
            signed = 0.5 * np.sum(loop[:, 0] * np.roll(loop[:, 1], -1) - np.roll(loop[:, 0], -1) * loop[:, 1])
            self.assertGreater(signed, 0.0)
            # A grid region: every interior vertex has four edges and the
            # area in unit squares is the face count.
            self.assertEqual(sum(reference["valence"]) - reference["valence"][4], 0)
            self.assertAlmostEqual(signed, reference["faces"], places=4)
            self.assertAlmostEqual(reference["mean_jacobian"], 1.0, places=6)

    def test_a_region_that_is_not_a_disk_or_touches_itself_is_refused(self):
        mesh = flat_grid(3)
        ring = [f for f in range(9) if f != 4]  # the middle quad left out: an annulus
        self.assertFalse(regions.is_disk(mesh, ring))
        self.assertIsNone(regions.boundary_cycle(mesh, [0, 4, 8]))  # three quads meeting at corners only
        self.assertEqual(len(regions.boundary_cycle(mesh, [0, 1, 3, 4])), 8)

    def test_a_fold_that_flips_faces_in_the_plane_is_refused(self):
        mesh = flat_grid(4)
        self.assertIsNotNone(regions.flatten(mesh, list(range(16)), list(range(25))))
        folded = PolyMesh(mesh.positions.copy(), mesh.faces)
        folded.positions[:, 2] = np.where(folded.positions[:, 0] > 2, 3.0 * (folded.positions[:, 0] - 2), 0.0)
        folded.positions[:, 0] = np.minimum(folded.positions[:, 0], 2.0 - 0.9 * np.maximum(folded.positions[:, 0] - 2, 0))
        self.assertIsNone(regions.flatten(folded, list(range(16)), list(range(25))))


class QualityTest(unittest.TestCase):
    REFERENCE = {"faces": 9, "valence": [0, 0, 0, 0, 4, 0, 0, 0]}

    def measures(self, faces=9, triangles=0, jacobian=1.0, valence=(0, 0, 0, 0, 4, 0, 0, 0)):
        return {"faces": faces, "triangles": triangles, "mean_jacobian": jacobian, "valence": list(valence)}

    def test_the_reference_itself_scores_one_and_every_difference_costs(self):
        self.assertAlmostEqual(dataset.quality(self.measures(), True, self.REFERENCE), 1.0)
        self.assertEqual(dataset.quality(self.measures(), False, self.REFERENCE), 0.0)
        worse = [self.measures(triangles=2), self.measures(jacobian=0.8), self.measures(faces=12),
                 self.measures(valence=(0, 0, 0, 1, 2, 1, 0, 0))]
        for m in worse:
            self.assertLess(dataset.quality(m, True, self.REFERENCE), 0.9, m)
        # A fan's valence-3 and valence-5 vertices count one each.
        self.assertAlmostEqual(dataset.quality(worse[3], True, self.REFERENCE), np.exp(-0.5 * 2))

    def test_splits_are_by_source_and_fixed(self):
        splits = [dataset.procedural_split(seed) for seed in range(100)]
        self.assertEqual(splits[15:20], ["test"] * 5)  # block 3
        self.assertEqual(splits[30:35], ["validation"] * 5)  # block 6
        self.assertEqual(dataset.cgal_split("cgal_anchor"), dataset.cgal_split("cgal_anchor"))


class RankingTest(unittest.TestCase):
    def test_the_rule_takes_the_cheapest_valid_fill_then_fewer_triangles(self):
        fills = [candidate(0.5), candidate(0.0, valid=False), candidate(0.2, triangles=2), candidate(0.2)]
        self.assertEqual(ranking.rule_order(fills)[:3], [1, 3, 2])
        self.assertEqual(ranking.rule_pick(fills), 3)

    def test_rescoring_chooses_among_the_rules_first_fills_only(self):
        fills = [candidate(0.0), candidate(0.1), candidate(0.2), candidate(0.3)]
        scores = [0.1, 0.5, 0.2, 0.9]
        self.assertEqual(ranking.top_k_pick(fills, scores, 3), 1)
        self.assertEqual(ranking.top_k_pick(fills, scores, 4), 3)
        self.assertEqual(ranking.top_k_pick(fills, scores, 1), 0)
        # None of the first two is valid: the rule's own pick.
        fills[0]["valid"] = fills[1]["valid"] = False
        self.assertEqual(ranking.top_k_pick(fills, scores, 2), 2)


if __name__ == "__main__":
    unittest.main()
