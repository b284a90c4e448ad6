"""How the program picks a loop's fill from its candidates, by the stated
rule or by scores, and the figures a choice is judged by."""

import numpy as np


def stated_score(cost, energy):
    """The solver's stated-rule score in f32: lower pattern cost, then lower
    layout energy."""
    cost, energy = np.float32(cost), np.float32(energy)
    if np.isnan(cost):
        return None
    term = np.float32(1e-4) if np.isnan(energy) else np.float32(1e-4) * (energy / (np.float32(1) + energy))
    if np.isinf(energy):
        term = np.float32(1e-4)
    return float(np.float32(1) / (np.float32(1) + cost) - term)


def rule_order(candidates):
    """Candidate indices in the rule's rank order (ties by triangle count,
    then the recorded order)."""
    keyed = [(i, stated_score(c["cost"], c["energy"])) for i, c in enumerate(candidates)]
    keyed = [(i, s) for i, s in keyed if s is not None]
    keyed.sort(key=lambda t: (-t[1], candidates[t[0]]["triangles"], t[0]))
    return [i for i, _ in keyed]


def pick_by_scores(candidates, scores, among):
    """The best valid candidate of `among` by score (ties by triangle count),
    or None."""
    best = None
    for i in among:
        c = candidates[i]
        if not c["valid"]:
            continue
        key = (-scores[i], c["triangles"], i)
        if best is None or key < best[0]:
            best = (key, i)
    return None if best is None else best[1]


def rule_pick(candidates):
    for i in rule_order(candidates):
        if candidates[i]["valid"]:
            return i
    return None


def top_k_pick(candidates, scores, k):
    """The program's learned ranking with rescoring: the best-scored valid
    fill among the rule's first k, else the rule's own pick."""
    chosen = pick_by_scores(candidates, scores, rule_order(candidates)[:k])
    return rule_pick(candidates) if chosen is None else chosen


def chosen_quality(record, index):
    return 0.0 if index is None else record["candidates"][index]["quality"]


def summary(records, pick):
    """Mean quality of the picks, the oracle's and the share of loops where
    the pick is the best candidate."""
    q = [chosen_quality(r, pick(r)) for r in records]
    best = [max(c["quality"] for c in r["candidates"]) for r in records]
    hit = [abs(a - b) < 1e-9 for a, b in zip(q, best)]
    return {"loops": len(records), "mean_quality": float(np.mean(q)) if q else 0.0,
            "oracle_quality": float(np.mean(best)) if best else 0.0,
            "best_share": float(np.mean(hit)) if hit else 0.0}
