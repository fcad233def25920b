"""Frame-by-frame reference of the streaming network engine in numpy.

It runs a model file (as parsed by tools/neural/rna_writer.read_model) the way
neural/ does: one push per frame, depth-first to the targets in link order,
rings for convolutions, overlap-add queues and ticks for transposed
convolutions, frame-aligned concatenation queues.  export.py uses it to check
that the exported graph reproduces the torch model before any C++ is
involved; the C++ engine is then checked against torch on the same frames.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "neural"))
import rna_writer as rw  # noqa: E402


class Node:
    def __init__(self, layer):
        self.layer = layer
        self.targets = []

    def send(self, y):
        hit = False
        for t in self.targets:
            hit = t.push(y, self) or hit
        return hit

    def tick(self):
        for t in self.targets:
            t.tick()

    def reset(self):
        pass

    def tick_self(self):
        self.tick()


class Output(Node):
    def __init__(self):
        super().__init__(None)
        self.queue = []

    def push(self, x, src):
        self.queue.append(x.copy())
        return True

    def tick(self):
        pass


class Pointwise(Node):
    def push(self, x, src):
        code, p = self.layer.type, self.layer.params
        if code == rw.ELU:
            y = np.maximum(x, 0) + np.exp(np.minimum(x, 0)) - 1
        elif code == rw.RELU:
            y = np.maximum(x, 0)
        elif code == rw.LEAKY_RELU:
            y = np.maximum(x, 0) + np.minimum(x, 0) * np.float32(p["alpha"])
        elif code == rw.SIGMOID:
            e = np.exp(np.clip(x, -10, 10))
            y = e / (e + 1)
        elif code == rw.LOG:
            y = np.log(np.maximum(x, np.float32(0.001)))
        elif code == rw.NORM:
            y = x * p["scale"].reshape(-1) + p["shift"].reshape(-1)
        elif code == rw.FIXATION:
            f = x.shape[1]
            y = x * p["scale"].reshape(-1, x.shape[2])[:f] + p["shift"].reshape(-1, x.shape[2])[:f]
        elif code in (rw.FILL_MASK, rw.CONTROL):
            y = x + np.float32(p.get("offset", 0.0))
        elif code == rw.DENSE:
            w = p["weights"]
            y = np.einsum("tkc,jkc->tjc", x, w[: x.shape[1], : x.shape[1]])
        else:
            raise ValueError("unsupported layer %d" % code)
        return self.send(y.astype(np.float32))


def _expanded(weights, dt, df):
    kt, kf, ci, co = weights.shape
    if dt * df == 1:
        return weights
    out = np.zeros((dt * (kt - 1) + 1, df * (kf - 1) + 1, ci, co), np.float32)
    out[::dt, ::df] = weights
    return out


class Conv(Node):
    def __init__(self, layer):
        super().__init__(layer)
        p = layer.params
        self.st, self.sf = p["stride"]
        dt, df = p["dilation"]
        self.w = _expanded(p["weights"], dt, df)
        self.b = p["bias"]
        self.offset = p["offset_t"]
        self.reset()

    def reset(self):
        self.history = None
        self.n = 0

    def push(self, x, src):
        hit = False
        kt, kf, ci, co = self.w.shape
        half, up = kf // 2, (kf + 1) // 2
        for frame in x:
            if self.history is None:
                self.history = np.zeros((kt,) + frame.shape, np.float32)
            f = self.history.shape[1]
            n = self.n
            self.history[n % kt] = frame
            if n >= self.offset and (n - self.offset) % self.st == 0:
                fo = f // self.sf
                y = np.zeros((1, fo, co), np.float32)
                for i in range(kt):
                    s = (n + 1 + i) % kt
                    for j in range(fo):
                        c = (self.sf - 1) + j * self.sf
                        for k in range(max(half - c, 0), half + min(f - c, up)):
                            y[0, j] += self.history[s, c - half + k] @ self.w[i, k]
                if self.b is not None and self.b.size:
                    y += self.b
                hit = self.send(y) or hit
            else:
                self.tick()
            self.n += 1
        return hit


class TransposedConv(Node):
    def __init__(self, layer):
        super().__init__(layer)
        p = layer.params
        self.st, self.sf = p["stride"]
        self.w = p["weights"]           # [kT, kF, Co, Ci]
        self.b = p["bias"]
        self.offset = p["offset_t"]
        self.reset()

    def reset(self):
        self.acc = None
        self.queue = []
        self.n = 0

    def forward_queue(self):
        while self.queue:
            y = self.queue.pop(0)
            if self.send(y):
                return True
        return False

    def tick(self):
        self.forward_queue()
        Node.tick(self)

    def push(self, x, src):
        hit = False
        kt, kf, co, ci = self.w.shape
        half, up = kf // 2, (kf + 1) // 2
        for frame in x:
            f = frame.shape[0]
            fu = self.sf * f
            r = max(kt, self.st)
            if self.acc is None:
                self.acc = np.zeros((r, fu, co), np.float32)
            n = self.n
            for i in range(kt):
                s = (n + i) % r
                for j in range(f):
                    c = (min(kf, self.sf) - 1) + j * self.sf
                    for k in range(max(half - c, 0), half + min(fu - c, up)):
                        self.acc[s, c - half + k] += self.w[i, k] @ frame[j]
            e = n + self.st - self.offset
            e = 0 if e < 0 else min(self.st, e)
            for q in range(e):
                y = self.acc[(n + self.st - e + q) % r].copy()[None]
                if self.b is not None and self.b.size:
                    y += self.b
                self.queue.append(y)
            if kt > self.st:
                for b in range(1, self.st + 1):
                    self.acc[(n + kt + b - 1) % r] = 0
            else:
                self.acc[:] = 0
            self.n += self.st
            hit = self.forward_queue() or hit
        return hit


class Concat(Node):
    def __init__(self, layer):
        super().__init__(layer)
        self.sources = []
        self.queues = []

    def reset(self):
        self.queues = [[] for _ in self.sources]

    def push(self, x, src):
        q = self.queues[self.sources.index(src)]
        for frame in x:
            q.append(frame.copy())
        b = min(len(v) for v in self.queues)
        if b == 0:
            return False
        out = []
        for i in range(b):
            out.append(np.concatenate([v.pop(0) for v in self.queues], axis=-1))
        return self.send(np.stack(out))


class Network:
    """A streaming graph built from a parsed model file."""

    def __init__(self, model):
        self.model = model
        self.nodes = {"input": Node(None)}
        self.nodes["input"].push = lambda x, src, n=self.nodes["input"]: n.send(x)
        for layer in model.layers:
            if layer.type == rw.CONV:
                node = Conv(layer)
            elif layer.type == rw.TRANSPOSED_CONV:
                node = TransposedConv(layer)
            elif layer.type == rw.CONCAT:
                node = Concat(layer)
            else:
                node = Pointwise(layer)
            for s in layer.sources:
                self.nodes[s].targets.append(node)
                if isinstance(node, Concat):
                    node.sources.append(self.nodes[s])
            if isinstance(node, Concat):
                node.reset()
            self.nodes[layer.name] = node
        self.output = Output()
        self.nodes[model.output_source].targets.append(self.output)

    def splice_control(self, offset):
        """Inserts the sensitivity offset after "uconv0", as the product does."""
        u = self.nodes["uconv0"]
        ctl = Pointwise(rw.Layer("control", rw.CONTROL, ["uconv0"], offset=offset))
        ctl.targets = u.targets
        u.targets = [ctl]

    def run(self, frames):
        """Pushes frames [T, F] one at a time; returns the output frames [T', F']."""
        out = []
        for x in frames:
            self.nodes["input"].push(np.asarray(x, np.float32).reshape(1, -1, 1), None)
            for y in self.output.queue:
                out.append(y.reshape(y.shape[0], -1))
            self.output.queue.clear()
        return np.concatenate(out, 0) if out else np.zeros((0, 0), np.float32)
