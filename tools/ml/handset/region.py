#!/usr/bin/python3
"""Hand-set weights of the region-field network: assets/models/region_field.safetensors.

Nothing here is learned. The network's shapes carry an edge detector on the
two normal channels:
- encoder 0, convolution 1: Sobel filters in x and y, each with both signs,
  on both input channels, scaled so that a step of 1 gives 0.5; after the
  ReLU the eight channels hold the positive parts of the eight gradients.
  Convolution 2 sums them into channel 0: the edge strength e0.
- encoders 1 to 4: channel 0 is pooled and blurred by a 3 x 3 box, giving
  edge densities e1..e4 at the coarser scales.
- global context and attention: all zero, so both leave their input alone.
- decoders 0 to 2: channel 0 adds the skip's channel 0 to the upsampled
  channel 0, accumulating e4 + e3 + e2 + e1.
- decoder 3: boundary B = clamp(4 e0, 0, 1) as ReLU(4 e0) - ReLU(4 e0 - 1)
  and distance D = ReLU(1 - 2 (e0 + e1 + ... + e4)), which falls towards
  edges and peaks inside each region.
- head: channel 0 is B, channel 1 is D.

Standard library only and deterministic: a test reruns it and compares bytes.
Run with /usr/bin/python3.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stwrite  # noqa: E402

MODEL = "region_field"
EDGE_GAIN = 4.0        # B reaches 1 at a step of 0.5 in one normal channel
DISTANCE_GAIN = 2.0
SOBEL_SCALE = 1.0 / 8.0
SOBEL_X = [[-1, 0, 1], [-2, 0, 2], [-1, 0, 1]]
SOBEL_Y = [[-1, -2, -1], [0, 0, 0], [1, 2, 1]]


def conv_index(shape, out, inp, ky, kx):
    _, cin, kh, kw = shape
    return ((out * cin + inp) * kh + ky) * kw + kx


def set_center(values, shape, out, inp, value):
    values[conv_index(shape, out, inp, 1, 1)] = value


def encoder0(w, shapes):
    shape = shapes["encoder.0.conv1.weight"]
    values = w["encoder.0.conv1.weight"]
    out = 0
    for channel in range(2):
        for kernel in (SOBEL_X, SOBEL_Y):
            for sign in (1.0, -1.0):
                for ky in range(3):
                    for kx in range(3):
                        values[conv_index(shape, out, channel, ky, kx)] = sign * kernel[ky][kx] * SOBEL_SCALE
                out += 1
    for inp in range(8):
        set_center(w["encoder.0.conv2.weight"], shapes["encoder.0.conv2.weight"], 0, inp, 1.0)


def coarse_encoders(w, shapes):
    for level in range(1, 5):
        name = f"encoder.{level}.conv1.weight"
        for ky in range(3):
            for kx in range(3):
                w[name][conv_index(shapes[name], 0, 0, ky, kx)] = 1.0 / 9.0
        name = f"encoder.{level}.conv2.weight"
        set_center(w[name], shapes[name], 0, 0, 1.0)


def decoders(w, shapes):
    upsampled_channels = [256, 128, 64]
    for level, skip_at in enumerate(upsampled_channels):
        name = f"decoder.{level}.conv1.weight"
        set_center(w[name], shapes[name], 0, 0, 1.0)
        set_center(w[name], shapes[name], 0, skip_at, 1.0)
        name = f"decoder.{level}.conv2.weight"
        set_center(w[name], shapes[name], 0, 0, 1.0)
    # Decoder 3: channel 0 carries e0 (the full-resolution skip, input 32),
    # channel 1 the coarse sum (the upsampled input 0).
    name, shape = "decoder.3.conv1.weight", shapes["decoder.3.conv1.weight"]
    set_center(w[name], shape, 0, 32, 1.0)
    set_center(w[name], shape, 1, 0, 1.0)
    name, shape = "decoder.3.conv2.weight", shapes["decoder.3.conv2.weight"]
    set_center(w[name], shape, 0, 0, EDGE_GAIN)
    set_center(w[name], shape, 1, 0, EDGE_GAIN)
    w["decoder.3.conv2.bias"][1] = -1.0
    set_center(w[name], shape, 2, 0, -DISTANCE_GAIN)
    set_center(w[name], shape, 2, 1, -DISTANCE_GAIN)
    w["decoder.3.conv2.bias"][2] = 1.0


def head(w):
    values = w["head.weight"]  # [2, 16, 1, 1]
    values[0 * 16 + 0] = 1.0
    values[0 * 16 + 1] = -1.0
    values[1 * 16 + 2] = 1.0


def build():
    tensors, _ = stwrite.shape_table(MODEL)
    shapes = {t["name"]: t["shape"] for t in tensors}
    w = {}
    for name, shape in shapes.items():
        count = 1
        for d in shape:
            count *= d
        w[name] = [0.0] * count
    encoder0(w, shapes)
    coarse_encoders(w, shapes)
    decoders(w, shapes)
    head(w)
    return stwrite.build_model_image(MODEL, w)


def main():
    args = stwrite.standard_arguments(__doc__.splitlines()[0]).parse_args()
    stwrite.write_outputs(args, {"region_field.safetensors": build()}, "handset")


if __name__ == "__main__":
    main()
