"""The comic line network in PyTorch: the same twelve convolutions, paddings,
normalisations and enlargements as src/engines/labstyle/ComicNetForward.cpp, and the
export of its weights as the program's half-precision resource."""
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

# (CO, CI, K) of the twelve layers in resource order.
LAYERS = [(64, 3, 7), (128, 64, 3), (256, 128, 3)] + [(256, 256, 3)] * 6 + [
    (128, 256, 3), (64, 128, 3), (1, 64, 7)]
VALUES = sum(co * ci * k * k + co for co, ci, k in LAYERS)  # 4,290,945


def norm(x):
    return F.instance_norm(x, eps=1e-5)


class ComicNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.convs = nn.ModuleList(nn.Conv2d(ci, co, k) for co, ci, k in LAYERS)

    def forward(self, x):
        c = self.convs
        x = F.relu(norm(c[0](F.pad(x, (3, 3, 3, 3), mode='reflect'))))
        x = F.relu(norm(F.conv2d(x, c[1].weight, c[1].bias, stride=2, padding=1)))
        x = F.relu(norm(F.conv2d(x, c[2].weight, c[2].bias, stride=2, padding=1)))
        for b in range(3):
            r = F.relu(norm(c[3 + 2 * b](F.pad(x, (1, 1, 1, 1), mode='reflect'))))
            x = norm(c[4 + 2 * b](F.pad(r, (1, 1, 1, 1), mode='reflect'))) + x
        for i in (9, 10):
            x = F.interpolate(x, scale_factor=2, mode='bilinear', align_corners=False)
            x = F.relu(norm(c[i](F.pad(x, (1, 1, 1, 1), mode='reflect'))))
        return torch.sigmoid(c[11](F.pad(x, (3, 3, 3, 3), mode='reflect')))


def flat_values(net):
    """The 4,290,945 values in resource order: per layer its weights
    (co, ci, ky, kx with kx fastest), then its biases."""
    parts = []
    for conv in net.convs:
        parts.append(conv.weight.detach().reshape(-1))
        parts.append(conv.bias.detach().reshape(-1))
    v = torch.cat(parts).double().numpy()
    assert v.size == VALUES
    return v


def load_values(net, values):
    values = np.asarray(values, dtype=np.float32)
    assert values.size == VALUES
    pos = 0
    with torch.no_grad():
        for conv in net.convs:
            n = conv.weight.numel()
            conv.weight.copy_(torch.from_numpy(values[pos:pos + n]).reshape(conv.weight.shape))
            pos += n
            m = conv.bias.numel()
            conv.bias.copy_(torch.from_numpy(values[pos:pos + m]))
            pos += m


def write_resource(path, values):
    """Little-endian binary16, no header: 8,581,890 bytes."""
    h = np.asarray(values, dtype=np.float64).astype('<f2')
    data = h.tobytes()
    assert len(data) == 2 * VALUES
    with open(path, 'wb') as f:
        f.write(data)
