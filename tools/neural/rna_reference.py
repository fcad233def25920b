#!/usr/bin/python3
"""Batch numpy reference of the streaming network engine.

Evaluates a model (a ``rna_writer.ModelWriter`` or a file read with
``rna_writer.read_model``) on a whole input sequence at once, using the
sequence semantics of FORMAT.md: every layer maps the ordered sequence of
frames it receives to the ordered sequence it emits.  It shares no code with
the C++ engine's streaming rings and queues, so it serves as an oracle.

    out = evaluate(model, x)      # x [T, F, C] float32 -> output sequence [M, F', C']
"""

import numpy as np

import rna_writer as rw


def conv(x, weights, bias=None, stride=(1, 1), dilation=(1, 1), offset_t=0):
    """Causal strided, dilated convolution of a sequence x [T, F, Ci] with the
    undilated kernel weights [kt, kf, Ci, Co]."""
    x = np.asarray(x, np.float64)
    w = np.asarray(weights, np.float64)
    T, F, _ = x.shape
    kt, kf, _, co = w.shape
    st, sf = stride
    dt, df = dilation
    span_t = dt * (kt - 1) + 1
    span_f = df * (kf - 1) + 1
    half = span_f // 2
    z = np.zeros((T, F, co))
    for i in range(kt):
        shift_t = (span_t - 1) - dt * i          # how many frames back this tap looks
        if shift_t >= T:
            continue
        for j in range(kf):
            shift_f = df * j - half              # input position = centre + shift_f
            lo = max(0, -shift_f)
            hi = min(F, F - shift_f)
            if lo >= hi:
                continue
            src = x[0:T - shift_t, lo + shift_f:hi + shift_f, :]
            z[shift_t:T, lo:hi, :] += src @ w[i, j]
    fo = F // sf
    y = z[offset_t::st, sf - 1::sf, :][:, :fo, :]
    if bias is not None and np.size(bias):
        y = y + np.asarray(bias, np.float64)
    return y


def transposed_conv(x, weights, bias=None, stride=(1, 1), offset_t=0):
    """Transposed convolution of x [T, F, Ci] with weights [kT, kF, Co, Ci]."""
    x = np.asarray(x, np.float64)
    w = np.asarray(weights, np.float64)
    T, F, _ = x.shape
    kt, kf, co, _ = w.shape
    st, sf = stride
    fu = sf * F
    half = kf // 2
    length = max((T - 1) * st + kt, T * st)
    u = np.zeros((length, fu, co))
    centres = (min(kf, sf) - 1) + np.arange(F) * sf
    for i in range(kt):
        frames = np.arange(T) * st + i
        for k in range(kf):
            q = centres - half + k
            ok = (q >= 0) & (q < fu)
            contrib = np.einsum("tjb,ob->tjo", x[:, ok, :], w[i, k])
            u[np.ix_(frames, q[ok], np.arange(co))] += contrib
    y = u[offset_t:T * st]
    if bias is not None and np.size(bias):
        y = y + np.asarray(bias, np.float64)
    return y


def dense(x, weights):
    """Per-channel mixing over frequency: weights [F_out, F_in, C]."""
    return np.einsum("tkc,jkc->tjc", np.asarray(x, np.float64), np.asarray(weights, np.float64))


def pointwise(code, x, params):
    x = np.asarray(x, np.float64)
    if code == rw.RELU:
        return np.maximum(x, 0)
    if code == rw.LEAKY_RELU:
        return np.maximum(x, 0) + np.float64(np.float32(params["alpha"])) * np.minimum(x, 0)
    if code == rw.ELU:
        return np.maximum(x, 0) + np.exp(np.minimum(x, 0)) - 1
    if code == rw.SIGMOID:
        e = np.exp(np.clip(x, -10, 10))
        return e / (1 + e)
    if code == rw.LOG:
        return np.log(np.maximum(x, np.float64(np.float32(0.001))))
    if code == rw.NORM:
        return x * np.asarray(params["scale"], np.float64).reshape(-1)[:x.shape[2]] \
            + np.asarray(params["shift"], np.float64).reshape(-1)[:x.shape[2]]
    if code == rw.FIXATION:
        F, C = x.shape[1], x.shape[2]
        scale = np.asarray(params["scale"], np.float64).reshape(-1)[:F * C].reshape(F, C)
        shift = np.asarray(params["shift"], np.float64).reshape(-1)[:F * C].reshape(F, C)
        return x * scale + shift
    if code == rw.CONTROL:
        return x + params.get("offset", 0.0)
    if code == rw.FILL_MASK:
        return x
    raise ValueError("not a pointwise code %d" % code)


def evaluate(model, x, control_offsets=None):
    """Runs the whole graph on x [T, F, C]; returns the output layer's sequence.

    control_offsets: optional {layer name: offset} for control layers."""
    seqs = {"input": np.asarray(x, np.float64)}
    control_offsets = control_offsets or {}
    for layer in model.layers:
        p = layer.params
        src = [seqs[s] for s in layer.sources]
        if layer.type == rw.CONV:
            y = conv(src[0], p["weights"], p.get("bias"), p.get("stride", (1, 1)),
                     p.get("dilation", (1, 1)), p.get("offset_t", 0))
        elif layer.type == rw.TRANSPOSED_CONV:
            y = transposed_conv(src[0], p["weights"], p.get("bias"), p.get("stride", (1, 1)),
                                p.get("offset_t", 0))
        elif layer.type == rw.DENSE:
            y = dense(src[0], p["weights"])
        elif layer.type == rw.CONCAT:
            m = min(s.shape[0] for s in src)
            y = np.concatenate([s[:m] for s in src], axis=2)
        else:
            params = dict(p)
            if layer.type == rw.CONTROL:
                params["offset"] = control_offsets.get(layer.name, 0.0)
            y = pointwise(layer.type, src[0], params)
        seqs[layer.name] = y
    return seqs[model.output_source]
