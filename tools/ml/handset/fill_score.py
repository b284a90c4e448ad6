#!/usr/bin/python3
"""Hand-set weights of the fill scoring network: assets/models/fill_decoder.safetensors.

Nothing here is learned. The weights make the network a quad-regularity
scorer in the shapes the program loads (width 48, 4 message-passing layers,
input mode 15, 126 inputs):

- the input layer turns the basic face features into penalties, each >= 0:
  |cos| of every corner angle (0 for a right angle), the triangle flag,
  |ln(a * F)| (a face's area against the mean face area) and
  |0.125 * edge count - 0.5| of every corner's vertex (0 at valence 4);
- the corner, pair and message-passing layers are all zero, so the face
  states pass through the layers unchanged;
- the decoder has three units: the weighted sum of the mean penalties over
  the faces, and the two halves of |ln(1 + F) - 2 ln(1 + B) + 2 ln 4|, which
  is 0 when the fill has about (B / 4)^2 faces, the density of a grid whose
  spacing matches the boundary's;
- the readout subtracts them, so the raw output is minus the penalty, and
  alpha = -1, beta = 0.5 map a penalty of 0 to a score of 0.88, 1 to 0.5 and
  2 to 0.12.

Standard library only and deterministic: a test reruns it and compares bytes.
Run with /usr/bin/python3.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stwrite  # noqa: E402

MODEL = "fill_decoder"
WIDTH = 48
LAYERS = 4
INPUTS = 126
READOUT_INPUTS = 2 * WIDTH * (LAYERS + 1) + 5

COS_WEIGHT = 0.5
TRIANGLE_WEIGHT = 1.0
AREA_WEIGHT = 0.5
VALENCE_WEIGHT = 0.5
DENSITY_WEIGHT = 0.5
ALPHA = -1.0
BETA = 0.5


def input_layer():
    """[48, 126] weight and [48] bias; the units and the decoder weight of each."""
    weight = [[0.0] * INPUTS for _ in range(WIDTH)]
    bias = [0.0] * WIDTH
    penalty = [0.0] * WIDTH
    unit = 0

    def add(column, sign, offset, scale):
        nonlocal unit
        weight[unit][column] = sign
        bias[unit] = offset
        penalty[unit] = scale
        unit += 1

    for k in range(4):  # sorted corner cosines, features 7-10
        add(7 + k, 1.0, 0.0, COS_WEIGHT)
        add(7 + k, -1.0, 0.0, COS_WEIGHT)
    add(0, 1.0, 0.0, TRIANGLE_WEIGHT)  # triangle flag
    add(1, 1.0, 0.0, AREA_WEIGHT)  # ln(a * F)
    add(1, -1.0, 0.0, AREA_WEIGHT)
    for k in range(4):  # 0.125 * edge count, features 13-16
        add(13 + k, 1.0, -0.5, VALENCE_WEIGHT)
        add(13 + k, -1.0, 0.5, VALENCE_WEIGHT)
    return weight, bias, penalty


def decoder_layer(penalty):
    weight = [[0.0] * READOUT_INPUTS for _ in range(WIDTH)]
    bias = [0.0] * WIDTH
    weight[0][:WIDTH] = penalty  # the mean face state of the input layer
    globals_at = READOUT_INPUTS - 5  # ln(1+F), ln(1+V), ln(1+B), triangle share, isoperimetric ratio
    for unit, sign in ((1, 1.0), (2, -1.0)):
        weight[unit][globals_at + 0] = sign
        weight[unit][globals_at + 2] = -2.0 * sign
        bias[unit] = sign * 2.0 * math.log(4.0)
    readout = [0.0] * WIDTH
    readout[0] = -1.0
    readout[1] = -DENSITY_WEIGHT
    readout[2] = -DENSITY_WEIGHT
    return weight, bias, readout


def weights():
    """{role: flat values} for every tensor of shapes.json."""
    in_w, in_b, penalty = input_layer()
    dec_w, dec_b, readout = decoder_layer(penalty)
    values = {
        "alpha": [ALPHA],
        "beta": [BETA],
        "mode": [15.0],
        "input.weight": [v for row in in_w for v in row],
        "input.bias": in_b,
        "decoder.weight": [v for row in dec_w for v in row],
        "decoder.bias": dec_b,
        "readout": readout,
    }
    return values


def build():
    return stwrite.build_model_image(MODEL, weights())


def main():
    args = stwrite.standard_arguments(__doc__.splitlines()[0]).parse_args()
    stwrite.write_outputs(args, {"fill_decoder.safetensors": build()}, "handset")


if __name__ == "__main__":
    main()
