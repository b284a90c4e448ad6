"""The trained region-field network: the program's U-Net at a fraction of
its widths, and its export into the program's full shapes.

The program's network (encoder widths 16, 32, 64, 128, 256, global context
and two attention blocks at the bottleneck, decoders 128, 64, 32, 16, a
1 x 1 head) is too large to train on CPU in the time given. This one has
the same layers at `WIDTH_SCALE` of every width and no global context or
attention. Exported, its weights fill the first channels of each layer; the
other channels' weights and biases are 0, so they stay 0 after every ReLU,
and the global context and attention get 0 output weights, so each adds
nothing to its residual: the program's forward pass computes exactly this
network.
"""

import os
import sys

import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "handset"))
import stwrite  # noqa: E402

FULL_ENCODER = [16, 32, 64, 128, 256]
FULL_DECODER = [128, 64, 32, 16]
WIDTH_SCALE = 2  # every width divided by this


def widths():
    return [w // WIDTH_SCALE for w in FULL_ENCODER], [w // WIDTH_SCALE for w in FULL_DECODER]


class DoubleConv(nn.Module):
    def __init__(self, cin, cout):
        super().__init__()
        self.conv1 = nn.Conv2d(cin, cout, 3, padding=1)
        self.conv2 = nn.Conv2d(cout, cout, 3, padding=1)

    def forward(self, x):
        return F.relu(self.conv2(F.relu(self.conv1(x))))


class SmallRegionNet(nn.Module):
    """Average-pool down, nearest-upsample up, [upsampled, skip] concatenated,
    as the program's forward pass does."""

    def __init__(self):
        super().__init__()
        enc, dec = widths()
        self.encoder = nn.ModuleList()
        cin = 2
        for w in enc:
            self.encoder.append(DoubleConv(cin, w))
            cin = w
        self.decoder = nn.ModuleList()
        for i, w in enumerate(dec):
            skip = enc[len(enc) - 2 - i]
            self.decoder.append(DoubleConv(cin + skip, w))
            cin = w
        self.head = nn.Conv2d(cin, 2, 1)

    def forward(self, x):
        skips = [self.encoder[0](x)]
        for block in self.encoder[1:]:
            skips.append(block(F.avg_pool2d(skips[-1], 2)))
        x = skips[-1]
        for i, block in enumerate(self.decoder):
            skip = skips[len(skips) - 2 - i]
            x = block(torch.cat([F.interpolate(x, size=skip.shape[-2:], mode="nearest"), skip], 1))
        return self.head(x)


def _embed_conv(values, shapes, name, weight, bias, in_map):
    """Writes a [out, in, k, k] weight into the full tensor's first outputs,
    input channel j going to full input channel in_map[j]."""
    full = shapes[name + ".weight"]
    out_full, in_full, k, _ = full
    flat = torch.zeros(full)
    flat[: weight.shape[0], in_map] = weight
    values[name + ".weight"] = flat.flatten().tolist()
    b = torch.zeros(out_full)
    b[: bias.shape[0]] = bias
    values[name + ".bias"] = b.tolist()


def export(model):
    """The safetensors image of the model in the program's full shapes."""
    tensors, _ = stwrite.shape_table("region_field")
    shapes = {t["name"]: t["shape"] for t in tensors}
    values = {}
    enc, dec = widths()
    with torch.no_grad():
        cin_map = [0, 1]
        for i, block in enumerate(model.encoder):
            _embed_conv(values, shapes, f"encoder.{i}.conv1", block.conv1.weight, block.conv1.bias, cin_map)
            own = list(range(enc[i]))
            _embed_conv(values, shapes, f"encoder.{i}.conv2", block.conv2.weight, block.conv2.bias, own)
            cin_map = own
        up_full = FULL_ENCODER[-1]
        for i, block in enumerate(model.decoder):
            skip_level = len(enc) - 2 - i
            up_own = enc[-1] if i == 0 else dec[i - 1]
            in_map = list(range(up_own)) + [up_full + j for j in range(enc[skip_level])]
            _embed_conv(values, shapes, f"decoder.{i}.conv1", block.conv1.weight, block.conv1.bias, in_map)
            _embed_conv(values, shapes, f"decoder.{i}.conv2", block.conv2.weight, block.conv2.bias,
                        list(range(dec[i])))
            up_full = FULL_DECODER[i]
        _embed_conv(values, shapes, "head", model.head.weight, model.head.bias, list(range(dec[-1])))
    # Layer norms of the (inactive) attention blocks: the usual identity scale.
    for name, shape in shapes.items():
        if ".norm" in name and name.endswith(".weight"):
            values[name] = [1.0] * shape[0]
    return stwrite.build_model_image("region_field", values)


def network_input(features):
    """The program's input for a 256 x 256 feature image [..., H, W, 3]
    (feature0, feature1, covered): f / 127.5 - 1 where covered, else -1."""
    f = torch.as_tensor(features)
    covered = f[..., 2:3].float()
    x = f[..., :2].float() * covered / 127.5 - 1.0
    return x.movedim(-1, -3).contiguous()
