"""The fill graph model's gate on held-out fill requests, the way the sampled
search uses the model: per region, AUC of the score between solved and
unsolved regions; per request, whether the shortlist holds the plan that
really solves best, against the constant model (the stated tie-breaks) and
the tree search alone on the same layout: at the program's shortlist (2 of
64 plans) and, for the gate, at the tree search's own number of solves (the
longest prefix of the ranking whose distinct regions take no more solves).
Real (CGAL) and procedural requests are reported apart."""

import numpy as np

SHORTLIST = 2  # the program's default shortlist of its 64 sampled plans
MIN_AUC = 0.75


def auc(scores, positive):
    """Probability that a positive outranks a negative (ties count half)."""
    scores, positive = np.asarray(scores, dtype=np.float64), np.asarray(positive, dtype=bool)
    pos, neg = scores[positive], scores[~positive]
    if len(pos) == 0 or len(neg) == 0:
        return None
    order = np.argsort(np.concatenate([pos, neg]), kind="stable")
    ranks = np.empty(len(order))
    values = np.concatenate([pos, neg])[order]
    i = 0
    while i < len(values):
        j = i
        while j + 1 < len(values) and values[j + 1] == values[i]:
            j += 1
        ranks[order[i:j + 1]] = (i + j) / 2.0 + 1.0
        i = j + 1
    return float((ranks[:len(pos)].sum() - len(pos) * (len(pos) + 1) / 2.0) / (len(pos) * len(neg)))


def plan_outcome(plan, problems):
    """(solved regions, quality, cost) as the search compares solved plans."""
    solved = [problems[i] for i in plan["regions"] if problems[i]["solved"]]
    if not solved:
        return 0, 0.0, 0.0
    scores = np.array([p["score"] for p in solved], dtype=np.float32)
    quality = float(np.float32(0.5) * (scores.mean(dtype=np.float32) + scores.min()))
    return len(solved), quality, float(sum(p["cost"] for p in solved))


def outcome_key(outcome, deviation):
    solved, quality, cost = outcome
    return (solved, quality, -cost, -deviation)


def shortlist(plans, predicted, size):
    """The search's shortlist: by (scored regions, predicted, deviation),
    with its swap of the plan with most rectangles into the last place."""
    order = sorted(range(len(plans)), key=lambda k: (-len(plans[k]["regions"]), -predicted[k], plans[k]["deviation"]))
    rectangles = [sum(plans[k]["rectangles"]) for k in order]
    top = len(plans[order[0]]["regions"])
    richest = 0
    for i, k in enumerate(order):
        if len(plans[k]["regions"]) != top:
            break
        if rectangles[i] > rectangles[richest]:
            richest = i
    if richest >= size and rectangles[richest] != 0:
        order[richest], order[size - 1] = order[size - 1], order[richest]
    return order[:size]


def plan_prediction(region_scores):
    lo, mean = np.float32(min(region_scores)), np.float32(np.mean(np.asarray(region_scores, dtype=np.float32)))
    return float(np.float32(0.5) * (lo + mean))


def request_figures(request, region_score):
    plans, problems = request["plans"], request["problems"]
    outcomes = [plan_outcome(p, problems) for p in plans]
    keys = [outcome_key(o, p["deviation"]) for o, p in zip(outcomes, plans)]
    best = max(k[:2] for k in keys)
    predicted = [plan_prediction([region_score[i] for i in p["regions"]]) for p in plans]

    def found(order):
        return max(keys[k][:2] for k in order) >= best

    def solves(order):
        return len({i for k in order for i in plans[k]["regions"]})

    def within(order, budget):
        """The longest prefix of the ranking whose regions take at most
        `budget` solves (at least one plan)."""
        k = 1
        while k < len(order) and solves(order[:k + 1]) <= budget:
            k += 1
        return order[:k]

    model = shortlist(plans, predicted, SHORTLIST)
    constant = shortlist(plans, [0.5] * len(plans), SHORTLIST)
    figures = {"model": found(model), "constant": found(constant), "model_solves": solves(model),
               "constant_solves": solves(constant), "tree": None, "tree_solves": None,
               "model_at_tree_budget": None, "constant_at_tree_budget": None}
    tree = request.get("tree")
    if tree is not None:
        figures["tree"] = bool(tree["ok"] and (tree["filled"], tree["quality"]) >= (best[0], best[1] - 1e-6))
        figures["tree_solves"] = tree["solves"]
        full_model = shortlist(plans, predicted, len(plans))
        full_constant = shortlist(plans, [0.5] * len(plans), len(plans))
        figures["model_at_tree_budget"] = found(within(full_model, tree["solves"]))
        figures["constant_at_tree_budget"] = found(within(full_constant, tree["solves"]))
    return figures


def evaluate(requests, score, regions_of):
    """Gate figures of real and procedural requests apart, and whether each passes."""
    report = {}
    for kind, real in (("real", True), ("procedural", False)):
        chosen = [r for r in requests if r["real"] == real]
        records = regions_of(chosen)
        scores = score(records) if records else np.zeros(0)
        region_auc = auc(scores, [r[4] for r in records])
        figures = []
        for request in chosen:
            readable = {i: None for i, p in enumerate(request["problems"]) if p["features"] is not None}
            if len(request["plans"]) < 2 or not readable:
                continue
            own = regions_of([request])
            own_scores = score(own)
            region_score = dict(zip(sorted(readable), own_scores))
            figures.append(request_figures(request, region_score))
        n = len(figures)

        def mean(key):
            values = [f[key] for f in figures if f[key] is not None]
            return float(np.mean(values)) if values else None

        entry = {"requests": len(chosen), "ranked_requests": n, "regions": len(records),
                 "unsolved_regions": int(sum(1 for r in records if not r[4])), "auc": region_auc,
                 "recall_model": mean("model"), "recall_constant": mean("constant"),
                 "solves_model": mean("model_solves"), "solves_constant": mean("constant_solves"),
                 "recall_tree": mean("tree"), "solves_tree": mean("tree_solves"),
                 "recall_model_at_tree_budget": mean("model_at_tree_budget"),
                 "recall_constant_at_tree_budget": mean("constant_at_tree_budget")}
        entry["passes"] = bool(region_auc is not None and region_auc >= MIN_AUC and entry["recall_tree"] is not None
                               and entry["recall_model_at_tree_budget"] >= entry["recall_tree"])
        report[kind] = entry
    report["passes"] = report["real"]["passes"] and report["procedural"]["passes"]
    return report
