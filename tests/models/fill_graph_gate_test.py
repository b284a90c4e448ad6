"""The fill graph model's gate figures (tools/ml/fill_graph/gate.py): the
AUC, the search's shortlist order and swap, and the recall at the tree
search's budget. Needs numpy only."""

import os
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "ml", "fill_graph"))

import gate  # noqa: E402


def problem(solved, score=1.0):
    return {"solved": solved, "score": score, "cost": 0.0, "features": {}}


def plan(regions, deviation, rectangles=None):
    return {"regions": regions, "deviation": deviation, "rectangles": rectangles or [False] * len(regions)}


class AucTest(unittest.TestCase):
    def test_cases(self):
        cases = [([0.9, 0.8, 0.1, 0.2], [True, True, False, False], 1.0),
                 ([0.1, 0.2, 0.9, 0.8], [True, True, False, False], 0.0),
                 ([0.5, 0.5], [True, False], 0.5),
                 ([0.7, 0.3, 0.5], [True, False, True], 1.0)]
        for scores, positive, expected in cases:
            self.assertAlmostEqual(gate.auc(scores, positive), expected, msg=str(scores))
        self.assertIsNone(gate.auc([0.3, 0.4], [True, True]))


class ShortlistTest(unittest.TestCase):
    def test_orders_by_regions_prediction_then_deviation(self):
        plans = [plan([0], 0), plan([0, 1], 5), plan([0, 1], 1), plan([0, 1], 2)]
        self.assertEqual(gate.shortlist(plans, [0.9, 0.5, 0.5, 0.6], 3), [3, 2, 1])

    def test_swaps_the_plan_with_most_rectangles_into_the_last_place(self):
        plans = [plan([0], 0), plan([1], 1), plan([2], 2, [True])]
        self.assertEqual(gate.shortlist(plans, [0.5] * 3, 2), [0, 2])


class RequestFiguresTest(unittest.TestCase):
    def request(self, tree_solves, tree_quality):
        # Plan 2 solves both of its regions; the constant order (by
        # deviation) shortlists plans 0 and 1, which solve one each.
        return {"problems": [problem(True), problem(False), problem(True, 0.9), problem(True)],
                "plans": [plan([0, 1], 0), plan([2, 1], 1), plan([2, 3], 2)],
                "tree": {"ok": True, "filled": 2, "quality": tree_quality, "solves": tree_solves}}

    def test_model_that_ranks_the_best_plan_first_finds_it(self):
        scores = {0: 0.9, 1: 0.1, 2: 0.8, 3: 0.9}
        figures = gate.request_figures(self.request(2, 0.95), scores)
        self.assertTrue(figures["model"])
        self.assertFalse(figures["constant"])
        self.assertTrue(figures["model_at_tree_budget"])
        self.assertTrue(figures["tree"])

    def test_tree_budget_bounds_the_constant_shortlist(self):
        flat = {i: 0.5 for i in range(4)}
        # Plans 0 and 1 take three solves: with a budget of three the best
        # plan is not reached, with four it is.
        self.assertFalse(gate.request_figures(self.request(3, 0.95), flat)["constant_at_tree_budget"])
        self.assertTrue(gate.request_figures(self.request(4, 0.95), flat)["constant_at_tree_budget"])

    def test_tree_worse_than_the_best_plan_does_not_count(self):
        self.assertFalse(gate.request_figures(self.request(9, 0.5), {i: 0.5 for i in range(4)})["tree"])


if __name__ == "__main__":
    unittest.main()
