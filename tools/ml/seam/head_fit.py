"""Fits a stop head alone on stop inputs recorded along a trunk's own walks.
A network's walk does not depend on its stop head, and the head reads only
the small vector that stop_sweep.py record keeps per state, so once a
DAgger round's walks are recorded a head can be fitted on every state of
every walk in seconds, where train.py --train-only stop_head draws a few
states of one walk per iteration through the whole trunk.

Each state's target is walk_loss's (train.py): 0 before the walk's first
good cut (every chart a disk and distortion near the teacher's) or where a
chart is not a disk, weighted --nondisk-weight; from the good cut on the
falling target, weighted --good-weight. States up to twice the good cut
count one each; the tail past that shares --tail-weight of a walk. Every
walk weighs the same (times its kind's --kind-weight), so a long walk does
not drown the short ones. The program's peak rule keeps the prefix up to
the curve's first near-highest local maximum, so --margin-weight asks that
shape of each walk as a soft hinge: the soft maximum of the logits in the
good window (the good cut to the teacher's EXTRA_SHARE past it) at least
--high, that of the states well before the good cut (or with a chart not
a disk) under --low; the export's stop bias then places both about the
program's floor.
The shipped head was fitted with --margin-weight 4 --weight-decay 0.05.

    /usr/bin/python3 tools/ml/seam/head_fit.py --checkpoint CK --out HEAD.pt \\
        --rounds FEATURES:WALKS ... [--kind-weight cgal=3] [--margin-weight 4] [--holdout 0.2]

The output is CK with the fitted head, for stop_sweep.py sweep and
export.py. Needs torch and the mlcore module.
"""

import argparse
import hashlib
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "data"), os.path.join(HERE, "..", "common")]
import graph_io  # noqa: E402
import model_seams  # noqa: E402
import samples  # noqa: E402
import stop_sweep  # noqa: E402
import teacher  # noqa: E402
from train import kind_weight  # noqa: E402

# Every how many states past a walk's reach one is kept for the fit.
TAIL_STRIDE = 4


def walk_targets(good, first_stop, centre, slope, nondisk_weight, good_weight):
    """(targets, weights, reach) of every state of one walk: walk_loss's
    labels, and the last state of the dense part (twice the good cut)."""
    labels = [samples.walk_stop_label(t, good, first_stop, centre, slope, nondisk_weight, good_weight)
              for t in range(len(good))]
    targets, weights = (np.array(column, dtype=np.float32) for column in zip(*labels))
    reach = len(good) - 1 if first_stop < 0 else min(len(good) - 1, max(2 * first_stop, first_stop + 20))
    return targets, weights, reach


def good_window(first_stop, n):
    """The states from the good cut to the teacher's extra share past it."""
    extra = max(3, int(round(teacher.EXTRA_SHARE * first_stop)))
    return first_stop, min(n - 1, first_stop + extra)


def held_out(name, share):
    """Whether a walk is kept out of the fit to measure it, by a digest of
    its mesh's name so that every fit holds out the same walks."""
    return int(hashlib.sha256(name.encode()).hexdigest()[:8], 16) % 1000 < 1000 * share


def load_round(features, walks, args, kinds):
    """One entry per walk of a DAgger round whose stop inputs are recorded."""
    out = []
    for name, f in stop_sweep.walk_files(walks):
        path = os.path.join(features, name + ".npz")
        if not os.path.exists(path):
            continue
        stored, recorded = np.load(os.path.join(walks, f)), np.load(path)
        good, first_stop = stored["good"].astype(bool), int(stored["first_stop"])
        inputs = recorded["inputs"]
        if len(inputs) != len(good):
            raise SystemExit(f"{path}: {len(inputs)} states recorded, the walk has {len(good)}")
        targets, weights, reach = walk_targets(good, first_stop, args.stop_centre, args.stop_slope,
                                               args.nondisk_weight, args.good_weight)
        keep = np.concatenate([np.arange(reach + 1), np.arange(reach + 1, len(good), TAIL_STRIDE)])
        share = np.where(keep <= reach, 1.0 / (reach + 1), 0.0)
        tail = keep > reach
        if tail.any():
            share[tail] = args.tail_weight / tail.sum()
        out.append(dict(name=name, inputs=inputs[keep], targets=targets[keep], weights=weights[keep] * share,
                        keep=keep, all_inputs=inputs, good=good, first_stop=first_stop,
                        kind=kinds.get(name.split("_")[0], 1.0)))
    return out


def early_bound(first_stop):
    """States before this are well before the good cut: the rule must not
    stop there. Just before it the walk differs by an edge or two, which
    neither the features nor the unwrap tell apart."""
    return int(0.8 * first_stop) - 1


def margin_sets(walk):
    """(window, before) masks over a walk's kept states: the good window,
    where the curve's highest values belong, and the states where it must
    stay well under them (a chart not a disk, or well before the good
    cut). None for a walk that never reaches a good cut."""
    if walk["first_stop"] < 0:
        return None
    keep = walk["keep"]
    lo, hi = good_window(walk["first_stop"], int(keep[-1]) + 1)
    good = walk["good"][keep]
    window = (keep >= lo) & (keep <= hi) & good
    before = ~good | (keep < early_bound(walk["first_stop"]))
    before[keep == 0] = walk["first_stop"] > 0
    return (window, before) if window.any() else None


def margin_loss(torch, logits, sets, args):
    """Soft hinge: the window's soft maximum at least --high, the soft
    maximum of the states before under --low; the bias calibrates both."""
    window, before = (torch.from_numpy(m) for m in sets)
    t = args.temperature
    top = t * torch.logsumexp(logits[window] / t, 0)
    loss = torch.nn.functional.softplus(args.high - top)
    if bool(before.any()):
        loss = loss + torch.nn.functional.softplus(t * torch.logsumexp(logits[before] / t, 0) - args.low)
    return loss


def fit(args):
    import torch
    import ref_nets
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    state = torch.load(args.checkpoint)
    kinds = dict(args.kind_weight)
    walks = []
    for pair in args.rounds:
        features, _, folder = pair.partition(":")
        walks += load_round(features, folder, args, kinds)
    held = [w for w in walks if held_out(w["name"], args.holdout)]
    walks = [w for w in walks if not held_out(w["name"], args.holdout)]
    print(f"{len(walks)} walks, {sum(len(w['keep']) for w in walks)} states, {len(held)} held out", flush=True)
    head = {k: v.detach().clone().requires_grad_(True) for k, v in state["weights"].items()
            if k.startswith("stop_head")}
    optimizer = torch.optim.AdamW(head.values(), lr=args.lr, weight_decay=args.weight_decay)
    inputs = [torch.from_numpy(w["inputs"]) for w in walks]
    targets = [torch.from_numpy(w["targets"]) for w in walks]
    weights = [torch.from_numpy(w["weights"].astype(np.float32)) for w in walks]
    kind = torch.tensor([w["kind"] for w in walks])
    sizes = [len(w["keep"]) for w in walks]
    stacked = torch.cat(inputs)
    margins = [margin_sets(w) for w in walks]
    for epoch in range(args.epochs + 1):
        logits = ref_nets.seam_stop_logits(stacked, head)
        bce = torch.nn.functional.binary_cross_entropy_with_logits(logits, torch.cat(targets), reduction="none")
        per_walk = torch.stack([(b * wt).sum() / wt.sum() for b, wt in
                                zip(torch.split(bce, sizes), weights)])
        loss = (kind * per_walk).sum() / kind.sum()
        if args.margin_weight > 0:
            terms = [(k, margin_loss(torch, lg, m, args))
                     for k, lg, m in zip(kind, torch.split(logits, sizes), margins) if m is not None]
            loss = loss + args.margin_weight * sum(k * t for k, t in terms) / sum(k for k, _ in terms)
        if epoch % 100 == 0:
            print(f"epoch {epoch}: loss {float(loss):.4f}", flush=True)
            if epoch % 500 == 0:
                report(torch, ref_nets, head, walks, args.stop_bias)
                if held:
                    print("  held out:")
                    report(torch, ref_nets, head, held, args.stop_bias)
        if epoch == args.epochs:
            break
        optimizer.zero_grad()
        loss.backward()
        optimizer.step()
    state["weights"].update({k: v.detach() for k, v in head.items()})
    torch.save(state, args.out)
    print(f"wrote {args.out}")


def report(torch, ref_nets, head, walks, biases):
    """Where the program's rule stops each fitted walk: in the good window,
    before the good cut, past the window, or nowhere (nothing kept)."""
    mlcore = graph_io.load_mlcore()
    with torch.no_grad():
        curves = [torch.sigmoid(ref_nets.seam_stop_logits(torch.from_numpy(w["all_inputs"]), head)).numpy()
                  for w in walks]
    for bias in biases:
        counts = dict(window=0, early=0, late=0, none=0, never_good=0)
        missed = {}
        for w, curve in zip(walks, curves):
            if w["first_stop"] < 0:
                counts["never_good"] += 1
                continue
            biased = model_seams.biased_curve(curve.tolist(), bias)
            kept = model_seams.kept_count(mlcore, list(range(len(curve) - 1)), biased)
            hi = good_window(w["first_stop"], len(curve))[1]
            # A walk whose empty cut is already good is right to keep nothing.
            key = ("window" if kept <= hi and w["first_stop"] == 0 else "none" if kept == 0 else
                   "early" if kept < early_bound(w["first_stop"]) else "late" if kept > 2 * hi + 10 else "window")
            counts[key] += 1
            if key != "window":
                kind = w["name"].split("_")[0]
                missed[kind] = missed.get(kind, "") + key[0]
        print(f"  bias {bias:+.1f}: {counts} {missed}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--checkpoint", required=True, help="the trunk whose walks were recorded, and the first head")
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", nargs="+", required=True, metavar="FEATURES:WALKS",
                        help="stop_sweep.py record output and the DAgger round it recorded")
    parser.add_argument("--kind-weight", nargs="*", type=kind_weight, default=[], metavar="KIND=WEIGHT")
    parser.add_argument("--nondisk-weight", type=float, default=6.0)
    parser.add_argument("--good-weight", type=float, default=1.0)
    parser.add_argument("--tail-weight", type=float, default=0.2, help="a walk's weight past twice its good cut")
    parser.add_argument("--temperature", type=float, default=0.5, help="of the soft maxima, in logits")
    parser.add_argument("--margin-weight", type=float, default=0.0)
    parser.add_argument("--high", type=float, default=1.5, help="logit the window's soft maximum reaches (margin)")
    parser.add_argument("--low", type=float, default=-0.5, help="logit the states before stay under (margin)")
    parser.add_argument("--stop-centre", type=float, default=0.8)
    parser.add_argument("--stop-slope", type=float, default=20.0)
    parser.add_argument("--lr", type=float, default=3e-3)
    parser.add_argument("--epochs", type=int, default=1500)
    parser.add_argument("--weight-decay", type=float, default=0.0)
    parser.add_argument("--holdout", type=float, default=0.0, help="share of the walks kept out of the fit and reported")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--stop-bias", type=float, nargs="+", default=[0.0, 1.0, 2.0, 3.0],
                        help="biases at which the fit's stops are reported")
    fit(parser.parse_args())


if __name__ == "__main__":
    main()
