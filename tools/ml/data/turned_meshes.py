"""Turned parts by seed: spools, shafts and bushings revolved from a
stepped profile, tessellated as CAD files are, so that every step, shoulder
and chamfer is one ring strip of long triangles between two sharp rims. A
solid part (genus 0) is a stack of annuli closed by two disk caps: one cut
along its length across every ring makes it disks, a few edges into the
walk, and a walk must stop there rather than go on cutting. A bushing
(genus 1) has a bore through it besides. Training data only (names
turned_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/turned_meshes.py --count 300 --out DIR
"""

import numpy as np

from bored_meshes import vary_part
from procedural import PolyMesh, generator_main


def stepped_outline(rng, sections, least_radius):
    """The outer (radius, height) profile from the top face's rim down to
    the bottom's: `sections` cylinders of their own radius and length, each
    meeting the next in a flat shoulder or a 45-degree chamfer, so that
    every corner is past the teacher's sharp angle."""
    radii = [float(rng.uniform(least_radius + 0.1, 1.0))]
    while len(radii) < sections:
        radius = float(rng.uniform(least_radius + 0.1, 1.0))
        if abs(radius - radii[-1]) >= 0.1:  # a step too small to see is no step
            radii.append(radius)
    lengths = rng.uniform(0.15, 0.8, size=sections)
    height = float(lengths.sum())
    top = height / 2
    points = [(radii[0], top)]
    for k, (radius, length) in enumerate(zip(radii, lengths)):
        bottom = top - float(length)
        if k + 1 < sections:
            step = radii[k + 1] - radius
            if rng.random() < 0.5:  # chamfer: as deep as the step is wide
                lift = min(abs(step), 0.5 * float(length))
                points.append((radius, bottom + lift))
                points.append((radius + step * lift / abs(step), bottom))
                points.append((radii[k + 1], bottom))
            else:
                points.append((radius, bottom))
                points.append((radii[k + 1], bottom))
        else:
            points.append((radius, bottom))
        top = bottom
    # A chamfer leaves a point where the shoulder has no width left.
    deduped = [points[0]]
    for p in points[1:]:
        if abs(p[0] - deduped[-1][0]) > 1e-9 or abs(p[1] - deduped[-1][1]) > 1e-9:
            deduped.append(p)
    return deduped, height


def revolve(profile, segments, closed):
    """The surface of `profile` turned round the z axis: one ring of
    `segments` vertices per profile point and a strip of quads between
    successive rings. A closed profile (a loop that misses the axis) gives a
    ring torus; an open one is capped at both ends by triangle fans round
    the axis. The profile runs so that the part lies to its right in the
    (radius, height) plane, which faces every quad outwards."""
    angles = 2 * np.pi * np.arange(segments) / segments
    ring_of = []
    positions = []
    for radius, height in profile:
        ring_of.append(list(range(len(positions), len(positions) + segments)))
        positions.extend([radius * np.cos(a), radius * np.sin(a), height] for a in angles)
    faces = []
    pairs = list(zip(ring_of, ring_of[1:] + (ring_of[:1] if closed else [])))
    for upper, lower in pairs:
        for s in range(segments):
            s2 = (s + 1) % segments
            faces.append([upper[s], lower[s], lower[s2], upper[s2]])
    if not closed:
        for ring, height, flip in ((ring_of[0], profile[0][1], False), (ring_of[-1], profile[-1][1], True)):
            centre = len(positions)
            positions.append([0.0, 0.0, height])
            for s in range(segments):
                a, b = ring[s], ring[(s + 1) % segments]
                faces.append([centre, b, a] if flip else [centre, a, b])
    return PolyMesh(np.array(positions), faces)


def turned_part(rng):
    """(mesh, genus): a solid spool or shaft, or a bushing with a straight
    bore, of 2 to 6 sections."""
    sections = int(rng.integers(2, 7))
    bored = rng.random() < 0.4
    bore = float(rng.uniform(0.1, 0.25)) if bored else 0.0
    outline, height = stepped_outline(rng, sections, bore)
    # From a coarse export to one as fine as the CGAL spool's.
    segments = 4 * int(rng.integers(4, 41))
    if not bored:
        return revolve(outline, segments, closed=False), 0
    # Up the bore from the bottom face to the top one closes the loop.
    loop = outline + [(bore, -height / 2), (bore, height / 2)]
    return revolve(loop, segments, closed=True), 1


def make_turned(seed):
    """The turned part of one seed and its recipe, or (None, recipe) when it
    falls outside the face range; always triangulated as CAD files are."""
    rng = np.random.default_rng([seed, 29])
    mesh, genus = turned_part(rng)
    mesh.positions *= rng.uniform(0.6, 1.6) * rng.uniform(0.9, 1.1, size=3)
    return vary_part(mesh, rng, True, "turned_part", genus)


def main():
    generator_main(__doc__, "turned", make_turned, 300)


if __name__ == "__main__":
    main()
