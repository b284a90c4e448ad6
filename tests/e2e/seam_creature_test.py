#!/usr/bin/env python3
"""End-to-end test of the seam suggestions on an organic shape at the
default effort and Cut Density: a procedural four-legged creature (body,
neck, head with snout and ears, four bent legs and a tail; 2,358 quads,
data/creature.obj, made by `tools/ml/data/organic_meshes.py --obj 0`) goes
through the cow's steps: imported as the edit mesh, it gets suggested
seams in the unwrap stage, "Unwrap" without seams leaves the closed
creature with a notice, and "Apply all seams", "Unwrap" and "Pack Islands"
then give several islands of which none is folded or overlaps; the saved
document's seams run near straight and its texel density varies at most
1.5 times over the creature.

    seam_creature_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import os
import shutil
import sys

from scenario import run_scenario_on_mesh
from seam_cow_test import run_session

CREATURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "creature.obj")


def write_creature_obj(path):
    shutil.copyfile(CREATURE, path)


def main():
    return run_scenario_on_mesh(__doc__, "seam_creature", "creature.obj", write_creature_obj, run_session,
                                saved_file="creature.tv3")


if __name__ == "__main__":
    sys.exit(main())
