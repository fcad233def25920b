"""The Voice-mode network in torch, built only from what the streaming engine
runs (neural/: convolution, transposed convolution, ELU, sigmoid, log,
fixation, concatenation), with the engine's exact geometry, so that the
trained weights export one to one (export.py).

Graph, per frame of F = 512 magnitudes (0-12 kHz at 48 kHz):

  input -> log -> fixation (per-bin normalisation)
  conv0  kT 4, kF 5, /2 in F, 1 -> 16, look-ahead 2 frames   e0 [256 x 16]
  conv1  kF 3, /2, 16 -> 32                                   e1 [128 x 32]
  conv2  kF 3, /2, 32 -> 32                                   e2 [ 64 x 32]
  conv3  kF 3, /2, 32 -> 32                                   e3 [ 32 x 32]
  bneck0 1 x 1, 32 -> 6 (linear)
  bneck1 kT 96 (about one second of history per band), 6 -> 16
  bneck2 kT 3, 16 -> 32
  ctxN   per-band history of eN: 1 x 1 to 2-4 channels, then kT 12/16/32 -> 4/8/8
  uconv3 concat(bneck2, e3) -> transposed kF 4, x2, -> 24    [ 64 x 24]
  uconv2 concat(uconv3, e2, ctx2) -> x2 -> 16                [128 x 16]
  uconv1 concat(uconv2, e1, ctx1) -> x2 -> 12                [256 x 12]
  uconv0 concat(uconv1, e0, ctx0) -> x2 -> 1: logit of the direct fraction [512 x 1]
  sigmoid -> output

Every layer but conv0 is causal; conv0 emits its first frame at input frame 2
(offsetT 2), so the whole graph trails its input by exactly two frames.  Long
time context uses a dense long kernel on few channels rather than dilation,
because the engine expands dilated kernels with zeros and pays for every tap.
"""

import torch
import torch.nn as nn
import torch.nn.functional as F

FREQUENCY_SIZE = 512
LOOK_AHEAD = 2
LOG_FLOOR = 0.001


class EngineConv(nn.Module):
    """ConvLayer: causal in time (tap kT-1 is the newest frame), frequency
    output j centred on input (sF - 1) + j sF, taps outside the axis skipped.
    `look_ahead` frames shift the window forward (the engine's offsetT)."""

    def __init__(self, cin, cout, kt, kf, stride_f=1, look_ahead=0):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, (kt, kf))
        self.kt, self.kf, self.sf, self.look_ahead = kt, kf, stride_f, look_ahead

    def forward(self, x):                      # x [B, C, T, F]
        b, c, t, f = x.shape
        half = self.kf // 2
        p = half - (self.sf - 1)               # frequency padding in front
        left, right = max(p, 0), max(self.kf - 1 - half, 0) + self.sf
        pad_t = self.kt - 1 - self.look_ahead
        x = F.pad(x, (left, right, max(pad_t, 0), self.look_ahead))
        if p < 0:
            x = x[..., -p:]
        y = F.conv2d(x, self.conv.weight, self.conv.bias, stride=(1, self.sf))
        return y[..., :t, : f // self.sf]


class EngineTransposedConv(nn.Module):
    """TransposedConvLayer with kT = 1: input position j adds into outputs
    q = c - kF/2 + k, c = (min(kF, sF) - 1) + j sF, on an axis of sF F positions.

    The weights are those of a transposed convolution ([Ci, Co, 1, kF], as
    exported); the forward pass runs it as an ordinary convolution producing
    the sF output phases as channel groups (much faster on the CPU), which is
    the same arithmetic: output q = sF m + r takes input m + d through tap
    k = r + p - sF d."""

    def __init__(self, cin, cout, kf, stride_f):
        super().__init__()
        self.conv = nn.ConvTranspose2d(cin, cout, (1, kf), stride=(1, stride_f))
        self.kf, self.sf, self.cin, self.cout = kf, stride_f, cin, cout
        p = kf // 2 - (min(kf, stride_f) - 1)
        taps = {}
        for r in range(stride_f):
            for k in range(kf):
                if (r + p - k) % stride_f == 0:
                    taps[(r, k)] = (r + p - k) // stride_f
        self.d_min = min(taps.values())
        self.d_max = max(taps.values())
        width = self.d_max - self.d_min + 1
        index = torch.full((stride_f, width), kf, dtype=torch.long)   # kf -> zero tap
        for (r, k), d in taps.items():
            index[r, d - self.d_min] = k
        self.register_buffer("tap_index", index, persistent=False)

    def forward(self, x):                      # x [B, Ci, T, F]
        b, _, t, f = x.shape
        w = self.conv.weight[:, :, 0, :]       # [Ci, Co, kF]
        w = torch.cat([w, torch.zeros_like(w[..., :1])], -1)
        wc = w[:, :, self.tap_index]           # [Ci, Co, sF, D]
        wc = wc.permute(2, 1, 0, 3).reshape(self.sf * self.cout, self.cin, 1, -1)
        xp = F.pad(x, (max(-self.d_min, 0), max(self.d_max, 0)))
        if self.d_min > 0:
            xp = xp[..., self.d_min:]
        y = F.conv2d(xp, wc)[..., :f]          # [B, sF Co, T, F]
        y = y.view(b, self.sf, self.cout, t, f).permute(0, 2, 3, 4, 1).reshape(b, self.cout, t, f * self.sf)
        return y + self.conv.bias.view(1, -1, 1, 1)

    def reference(self, x):
        """Plain transposed convolution with the engine's cropping (for checks)."""
        f = x.shape[-1]
        y = F.conv_transpose2d(x, self.conv.weight, None, stride=(1, self.sf))
        p = self.kf // 2 - (min(self.kf, self.sf) - 1)
        if p < 0:
            y = F.pad(y, (-p, 0))
            p = 0
        need = p + self.sf * f
        if y.shape[-1] < need:
            y = F.pad(y, (0, need - y.shape[-1]))
        return y[..., p:need] + self.conv.bias.view(1, -1, 1, 1)


class VoiceNet(nn.Module):
    """Maps magnitudes [B, T, F] to direct-fraction logits [B, T, F]; frame t
    of the result is the mask of input frame t (it uses frames up to t + 2)."""

    def __init__(self):
        super().__init__()
        self.fix_scale = nn.Parameter(torch.ones(FREQUENCY_SIZE))
        self.fix_shift = nn.Parameter(torch.zeros(FREQUENCY_SIZE))
        self.conv0 = EngineConv(1, 16, 4, 5, 2, look_ahead=LOOK_AHEAD)
        self.conv1 = EngineConv(16, 32, 1, 3, 2)
        self.conv2 = EngineConv(32, 32, 1, 3, 2)
        self.conv3 = EngineConv(32, 32, 1, 3, 2)
        self.bneck0 = EngineConv(32, 6, 1, 1)
        self.bneck1 = EngineConv(6, 16, 96, 1)
        self.bneck2 = EngineConv(16, 32, 3, 1)
        # per-band history at the finer levels: few channels, long kernels
        self.ctx0a = EngineConv(16, 2, 1, 1)
        self.ctx0b = EngineConv(2, 4, 12, 1)
        self.ctx1a = EngineConv(32, 4, 1, 1)
        self.ctx1b = EngineConv(4, 8, 16, 1)
        self.ctx2a = EngineConv(32, 4, 1, 1)
        self.ctx2b = EngineConv(4, 8, 32, 1)
        self.uconv3 = EngineTransposedConv(64, 24, 4, 2)
        self.uconv2 = EngineTransposedConv(64, 16, 4, 2)
        self.uconv1 = EngineTransposedConv(56, 12, 4, 2)
        self.uconv0 = EngineTransposedConv(32, 1, 4, 2)
        with torch.no_grad():
            for m in (self.bneck1, self.ctx0b, self.ctx1b, self.ctx2b):
                m.conv.weight.mul_(0.3)

    def set_normalisation(self, mean, std):
        """Initial fixation from per-bin statistics of the log magnitudes."""
        with torch.no_grad():
            self.fix_scale.copy_(1.0 / torch.as_tensor(std))
            self.fix_shift.copy_(-torch.as_tensor(mean) / torch.as_tensor(std))

    def forward(self, mag):
        x = torch.log(torch.clamp(mag, min=LOG_FLOOR))
        x = (x * self.fix_scale + self.fix_shift).unsqueeze(1)   # [B, 1, T, F]
        e0 = F.elu(self.conv0(x))
        e1 = F.elu(self.conv1(e0))
        e2 = F.elu(self.conv2(e1))
        e3 = F.elu(self.conv3(e2))
        b = self.bneck0(e3)
        b = F.elu(self.bneck1(b))
        b = F.elu(self.bneck2(b))
        c0 = F.elu(self.ctx0b(self.ctx0a(e0)))
        c1 = F.elu(self.ctx1b(self.ctx1a(e1)))
        c2 = F.elu(self.ctx2b(self.ctx2a(e2)))
        d = F.elu(self.uconv3(torch.cat([b, e3], 1)))
        d = F.elu(self.uconv2(torch.cat([d, e2, c2], 1)))
        d = F.elu(self.uconv1(torch.cat([d, e1, c1], 1)))
        return self.uconv0(torch.cat([d, e0, c0], 1)).squeeze(1)


def engine_sigmoid(logit):
    """The engine's sigmoid: exp of the logit clamped to [-10, 10]."""
    e = torch.exp(torch.clamp(logit, -10.0, 10.0))
    return e / (1.0 + e)


def multiply_adds_per_frame(net=None):
    """Multiply-adds the engine performs per frame (taps outside the frequency
    axis skipped, as the engine does), counting each layer."""
    net = net or VoiceNet()
    counts = {}
    f = FREQUENCY_SIZE

    def conv_taps(length, kf, sf):
        half, up = kf // 2, (kf + 1) // 2
        total = 0
        for j in range(length // sf):
            c = (sf - 1) + j * sf
            total += (half + min(length - c, up)) - max(half - c, 0)
        return total

    def tconv_taps(length, kf, sf):
        half, up = kf // 2, (kf + 1) // 2
        total = 0
        for j in range(length):
            c = (min(kf, sf) - 1) + j * sf
            total += (half + min(sf * length - c, up)) - max(half - c, 0)
        return total

    widths = {"conv0": f, "conv1": f // 2, "conv2": f // 4, "conv3": f // 8,
              "bneck0": f // 16, "bneck1": f // 16, "bneck2": f // 16,
              "ctx0a": f // 2, "ctx0b": f // 2, "ctx1a": f // 4, "ctx1b": f // 4,
              "ctx2a": f // 8, "ctx2b": f // 8,
              "uconv3": f // 16, "uconv2": f // 8, "uconv1": f // 4, "uconv0": f // 2}
    for name, length in widths.items():
        m = getattr(net, name)
        w = m.conv.weight
        if isinstance(m, EngineConv):
            co, ci, kt, kf = w.shape
            counts[name] = kt * conv_taps(length, kf, m.sf) * ci * co
        else:
            ci, co, kt, kf = w.shape
            counts[name] = kt * tconv_taps(length, kf, m.sf) * ci * co
    return counts
