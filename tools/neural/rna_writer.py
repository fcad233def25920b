#!/usr/bin/python3
"""Writer (and reader) for the streaming network model files read by the
C++ engine in ``neural/`` (``morvane::neural::NeuralModel::loadModel``).

Only numpy is needed.  Typical use::

    from rna_writer import ModelWriter, conv_weights_from_torch

    w = ModelWriter(frequency_size=512, look_ahead_frames=2)
    w.conv("conv0", "input", weights, bias, stride=(1, 2), offset_t=0)
    w.elu("elu0", "conv0")
    ...
    w.set_output("mask")
    w.write("model.rna")

Geometry conventions (FORMAT.md has the full frame-by-frame semantics):

* Activations are [T, F, C]: frames (time), frequency positions, channels,
  channels innermost.  The engine feeds one frame [1, F, 1] per call.
* Convolution weights are given in the engine layout
  [kernelT, kernelF, channelsIn, channelsOut]; time tap 0 is the OLDEST
  frame, tap kernelT-1 the current frame (causal).  Pass the *undilated*
  kernel together with ``dilation``: the loader expands it to
  [dT*(kT-1)+1, dF*(kF-1)+1, Ci, Co] with zeros between the taps.
  For a torch ``nn.Conv2d`` on input [B, C, T, F] use
  ``conv_weights_from_torch(module.weight)`` (permutes [Co, Ci, kT, kF]).
* Transposed-convolution weights are [kernelT, kernelF, channelsOut,
  channelsIn] (output channel before input channel); never swapped or
  dilated by the loader.  For a torch ``nn.ConvTranspose2d`` use
  ``transposed_conv_weights_from_torch(module.weight)`` (permutes
  [Ci, Co, kT, kF]).
* ``stride=(strideT, strideF)``: a convolution emits every strideT-th frame
  (starting at frame ``offset_t``) and F // strideF positions centred on
  inputs strideF-1, 2*strideF-1, ...; a transposed convolution produces
  strideT frames per input frame and strideF*F positions, and drops its
  first ``offset_t`` output frames.
* ``offset_t`` of a convolution: frames 0 .. offset_t-1 produce no output
  (the first emitted frame is computed at input frame offset_t); this is
  how a graph acquires look-ahead.
* Dense weights are [F_out, F_in, C]: out[t][j][c] = sum_k x[t][k][c]*W[j][k][c].
* Norm: y = x * scale[c] + shift[c]; Fixation: y = x * scale[f][c] + shift[f][c].
* Version 4097 (default, what we ship) stores the extra header byte and the
  conv kernel in engine layout; version 4096 omits the byte and stores conv
  kernels as [kT, kF, Co, Ci] (this writer swaps them for you).

CLI::

    /usr/bin/python3 rna_writer.py --dump model.rna      # list header and layers
    /usr/bin/python3 rna_writer.py --passthrough out.rna --frequency-size 512
"""

import argparse
import struct
import sys

import numpy as np

MAGIC = b"DODi.model"
CURRENT_VERSION = 4097
OLD_VERSION = 4096

# Layer type codes of the file.
CONV = 2
TRANSPOSED_CONV = 3
RELU = 4
ELU = 5
SIGMOID = 6
NORM = 7
FIXATION = 8
CONCAT = 9
CONTROL = 10
FILL_MASK = 11
LEAKY_RELU = 12
LOG = 13
DENSE = 14

TYPE_NAMES = {
    CONV: "conv", TRANSPOSED_CONV: "transposed_conv", RELU: "relu", ELU: "elu",
    SIGMOID: "sigmoid", NORM: "norm", FIXATION: "fixation", CONCAT: "concat",
    CONTROL: "control", FILL_MASK: "fill_mask", LEAKY_RELU: "leaky_relu",
    LOG: "log", DENSE: "dense",
}
TYPE_CODES = {v: k for k, v in TYPE_NAMES.items()}


def _as_array(a):
    """Converts numpy arrays, torch tensors or nested lists to float32 numpy."""
    if hasattr(a, "detach"):
        a = a.detach().cpu().numpy()
    return np.ascontiguousarray(np.asarray(a, dtype=np.float32))


def conv_weights_from_torch(weight):
    """torch Conv2d weight [Co, Ci, kT, kF] -> engine [kT, kF, Ci, Co]."""
    return np.ascontiguousarray(_as_array(weight).transpose(2, 3, 1, 0))


def transposed_conv_weights_from_torch(weight):
    """torch ConvTranspose2d weight [Ci, Co, kT, kF] -> engine [kT, kF, Co, Ci]."""
    return np.ascontiguousarray(_as_array(weight).transpose(2, 3, 1, 0))


def _string(s):
    b = s.encode("utf-8") if isinstance(s, str) else bytes(s)
    return struct.pack("<i", len(b)) + b


def _tensor(a):
    """Tensor record: int8 rank, int32 dims, float32 elements (row-major)."""
    if a is None:
        return struct.pack("<b", 0)
    a = _as_array(a)
    if a.ndim > 127:
        raise ValueError("tensor rank above 127")
    out = struct.pack("<b", a.ndim) + struct.pack("<%di" % a.ndim, *a.shape)
    if a.size > 0:
        out += a.astype("<f4").tobytes()
    return out


def _int8(v, name, low, high=127):
    v = int(v)
    if not low <= v <= high:
        raise ValueError("%s = %d outside %d..%d" % (name, v, low, high))
    return struct.pack("<b", v)


class Layer:
    """One layer record; build through the ModelWriter methods."""

    def __init__(self, name, type_code, sources, **params):
        self.name = name
        self.type = type_code
        self.sources = list(sources)
        self.params = params


class ModelWriter:
    """Collects layer records and writes a model file.

    frequency_size: F of the frames the network takes (header field).
    look_ahead_frames: frames by which the network output trails its input
        (header field; must equal the lag the graph actually has).
    version: 4097 (default) or 4096.
    header: optional dict overriding the unused header fields
        (header_value0 (8 bytes, int64), header_byte1..5, header_short1/2,
        header_flag, header_int1/2).
    """

    def __init__(self, frequency_size, look_ahead_frames, version=CURRENT_VERSION, header=None):
        if version < OLD_VERSION:
            raise ValueError("version below 4096")
        self.version = int(version)
        self.frequency_size = int(frequency_size)
        self.look_ahead_frames = int(look_ahead_frames)
        self.header = dict(header_value0=0, header_byte1=0, header_byte2=0, header_byte3=0,
                           header_byte4=0, header_byte5=0, header_short1=0, header_short2=0,
                           header_flag=0, header_int1=0, header_int2=0)
        if header:
            unknown = set(header) - set(self.header)
            if unknown:
                raise ValueError("unknown header fields %s" % sorted(unknown))
            self.header.update(header)
        self.layers = []
        self.output_source = None
        self._names = {"input"}

    # -- generic entry ----------------------------------------------------
    def add_layer(self, name, type, sources, **params):
        """Adds a layer record.

        type: a code (2..14) or a name from TYPE_NAMES ("conv", "elu", ...).
        sources: one name or a list of names; each must be "input" or an
            earlier layer (the loader rejects forward references).
        params: by type -- conv/transposed_conv: weights, bias=None,
            stride=(1,1), dilation=(1,1), offset_t=0; norm/fixation: scale,
            shift; leaky_relu: alpha; dense: weights, extra=(0,0).
        """
        code = TYPE_CODES[type] if isinstance(type, str) else int(type)
        if code not in TYPE_NAMES:
            raise ValueError("invalid layer type %r" % (type,))
        if isinstance(sources, str):
            sources = [sources]
        if code != CONCAT and len(sources) != 1:
            raise ValueError("layer %s needs exactly one source" % name)
        for s in sources:
            if s not in self._names:
                raise ValueError("layer %s: unknown source %s" % (name, s))
        layer = Layer(name, code, sources, **params)
        self.layers.append(layer)
        self._names.add(name)
        return layer

    # -- typed helpers ----------------------------------------------------
    def conv(self, name, source, weights, bias=None, stride=(1, 1), dilation=(1, 1), offset_t=0):
        """Causal convolution; weights [kT, kF, Ci, Co] undilated, bias [Co] or None."""
        return self.add_layer(name, CONV, source, weights=weights, bias=bias, stride=stride,
                              dilation=dilation, offset_t=offset_t)

    def transposed_conv(self, name, source, weights, bias=None, stride=(1, 1), dilation=(1, 1),
                        offset_t=0):
        """Transposed convolution; weights [kT, kF, Co, Ci], bias [Co] or None.
        dilation is stored but has no effect in the engine."""
        return self.add_layer(name, TRANSPOSED_CONV, source, weights=weights, bias=bias,
                              stride=stride, dilation=dilation, offset_t=offset_t)

    def relu(self, name, source):
        return self.add_layer(name, RELU, source)

    def leaky_relu(self, name, source, alpha):
        return self.add_layer(name, LEAKY_RELU, source, alpha=alpha)

    def elu(self, name, source):
        return self.add_layer(name, ELU, source)

    def sigmoid(self, name, source):
        return self.add_layer(name, SIGMOID, source)

    def log(self, name, source):
        return self.add_layer(name, LOG, source)

    def norm(self, name, source, scale, shift):
        """Per-channel affine: scale [C], shift [C]."""
        return self.add_layer(name, NORM, source, scale=scale, shift=shift)

    def fixation(self, name, source, scale, shift):
        """Per-position affine: scale [F, C], shift [F, C]."""
        return self.add_layer(name, FIXATION, source, scale=scale, shift=shift)

    def concat(self, name, sources):
        """Channel concatenation, channels of the first source first."""
        return self.add_layer(name, CONCAT, list(sources))

    def control(self, name, source):
        return self.add_layer(name, CONTROL, source)

    def fill_mask(self, name, source):
        return self.add_layer(name, FILL_MASK, source)

    def dense(self, name, source, weights, extra=(0, 0)):
        """Per-channel mixing across frequency; weights [F_out, F_in, C]."""
        return self.add_layer(name, DENSE, source, weights=weights, extra=extra)

    def set_output(self, source):
        """Names the layer that feeds the output layer."""
        if source not in self._names:
            raise ValueError("unknown output source %s" % source)
        self.output_source = source

    # -- serialisation ----------------------------------------------------
    def _header_bytes(self):
        h = self.header
        out = _string(MAGIC) + struct.pack("<i", self.version)
        out += struct.pack("<q", int(h["header_value0"]))
        out += struct.pack("<bb", h["header_byte1"], h["header_byte2"])
        if self.version >= CURRENT_VERSION:
            out += struct.pack("<b", h["header_byte3"])
        out += struct.pack("<bb", h["header_byte4"], h["header_byte5"])
        out += struct.pack("<hh", h["header_short1"], h["header_short2"])
        out += struct.pack("<hh", self.frequency_size, self.look_ahead_frames)
        out += struct.pack("<B", 1 if h["header_flag"] else 0)
        out += struct.pack("<ii", h["header_int1"], h["header_int2"])
        return out

    def _layer_bytes(self, layer):
        p = layer.params
        out = _string(layer.name) + struct.pack("<h", layer.type)
        if layer.type == CONCAT:
            out += struct.pack("<h", len(layer.sources))
            for s in layer.sources:
                out += _string(s)
            return out
        out += _string(layer.sources[0])
        if layer.type in (CONV, TRANSPOSED_CONV):
            w = _as_array(p["weights"])
            if w.ndim != 4:
                raise ValueError("layer %s: kernel must have rank 4" % layer.name)
            if layer.type == CONV and self.version == OLD_VERSION:
                w = np.ascontiguousarray(w.transpose(0, 1, 3, 2))
            out += _tensor(w) + _tensor(p.get("bias"))
            st, sf = p.get("stride", (1, 1))
            dt, df = p.get("dilation", (1, 1))
            out += _int8(st, "strideT", 1) + _int8(sf, "strideF", 1)
            out += _int8(dt, "dilationT", 1) + _int8(df, "dilationF", 1)
            out += _int8(p.get("offset_t", 0), "offsetT", 0)
        elif layer.type == NORM:
            out += _tensor(p["shift"]) + _tensor(p["scale"])
        elif layer.type == FIXATION:
            out += _tensor(p["scale"]) + _tensor(p["shift"])
        elif layer.type == LEAKY_RELU:
            out += struct.pack("<f", float(p["alpha"]))
        elif layer.type == DENSE:
            e1, e2 = p.get("extra", (0, 0))
            out += _int8(e1, "extraByte1", -128) + _int8(e2, "extraByte2", -128)
            out += _tensor(p["weights"])
        return out

    def to_bytes(self):
        """Returns the whole file as bytes."""
        if self.output_source is None:
            raise ValueError("set_output() was not called")
        out = self._header_bytes() + struct.pack("<i", len(self.layers))
        for layer in self.layers:
            out += self._layer_bytes(layer)
        return out + _string(self.output_source)

    def write(self, path):
        """Writes the model file to path."""
        with open(path, "wb") as f:
            f.write(self.to_bytes())


# -- reader (for checks and tests) ----------------------------------------
class _Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("file ends early at byte %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def string(self):
        n = self.unpack("<i")
        if n < 0:
            raise ValueError("negative string length")
        return self.take(n).decode("utf-8", "replace")

    def tensor(self):
        rank = self.unpack("<b")
        if rank < 0:
            raise ValueError("negative rank")
        dims = [self.unpack("<i") for _ in range(rank)]
        n = int(np.prod(dims)) if rank else 0
        if rank == 0 or n <= 0:
            return np.zeros(dims if rank and min(dims) >= 0 else (0,), np.float32)
        return np.frombuffer(self.take(4 * n), "<f4").reshape(dims).astype(np.float32)


def read_model(path_or_bytes):
    """Parses a model file into a ModelWriter (conv kernels in engine layout,
    undilated, as they were written).  Raises ValueError on malformed data."""
    data = path_or_bytes if isinstance(path_or_bytes, (bytes, bytearray)) else open(path_or_bytes, "rb").read()
    r = _Reader(data)
    if r.string() != MAGIC.decode():
        raise ValueError("bad magic")
    version = r.unpack("<i")
    if version < OLD_VERSION:
        raise ValueError("version below 4096")
    h = {"header_value0": r.unpack("<q"), "header_byte1": r.unpack("<b"), "header_byte2": r.unpack("<b")}
    h["header_byte3"] = r.unpack("<b") if version >= CURRENT_VERSION else 0
    h["header_byte4"] = r.unpack("<b")
    h["header_byte5"] = r.unpack("<b")
    h["header_short1"] = r.unpack("<h")
    h["header_short2"] = r.unpack("<h")
    f_size = r.unpack("<h")
    look_ahead = r.unpack("<h")
    h["header_flag"] = r.unpack("<B")
    h["header_int1"] = r.unpack("<i")
    h["header_int2"] = r.unpack("<i")
    w = ModelWriter(f_size, look_ahead, version=version, header=h)
    count = r.unpack("<i")
    for _ in range(max(count, 0)):
        name = r.string()
        code = r.unpack("<h")
        if code not in TYPE_NAMES:
            raise ValueError("layer %s: invalid type code %d" % (name, code))
        if code == CONCAT:
            sources = [r.string() for _ in range(r.unpack("<h"))]
            w.add_layer(name, code, sources)
            continue
        source = r.string()
        p = {}
        if code in (CONV, TRANSPOSED_CONV):
            weights = r.tensor()
            if code == CONV and version == OLD_VERSION and weights.ndim == 4:
                weights = np.ascontiguousarray(weights.transpose(0, 1, 3, 2))
            p["weights"] = weights
            bias = r.tensor()
            p["bias"] = bias if bias.size else None
            st, sf, dt, df, ot = (r.unpack("<b") for _ in range(5))
            p.update(stride=(st, sf), dilation=(dt, df), offset_t=ot)
        elif code == NORM:
            p["shift"] = r.tensor()
            p["scale"] = r.tensor()
        elif code == FIXATION:
            p["scale"] = r.tensor()
            p["shift"] = r.tensor()
        elif code == LEAKY_RELU:
            p["alpha"] = r.unpack("<f")
        elif code == DENSE:
            p["extra"] = (r.unpack("<b"), r.unpack("<b"))
            p["weights"] = r.tensor()
        w.add_layer(name, code, source, **p)
    w.set_output(r.string())
    return w


def _dump(path):
    m = read_model(path)
    print("version %d  F %d  look-ahead %d  layers %d  output <- %s"
          % (m.version, m.frequency_size, m.look_ahead_frames, len(m.layers), m.output_source))
    for layer in m.layers:
        extra = []
        for key, value in layer.params.items():
            if isinstance(value, np.ndarray):
                extra.append("%s%s" % (key, list(value.shape)))
            elif value is not None:
                extra.append("%s=%s" % (key, value))
        print("  %-20s %-16s <- %-30s %s" % (layer.name, TYPE_NAMES[layer.type],
                                             ",".join(layer.sources), " ".join(extra)))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dump", metavar="MODEL", help="print the header and layers of a model file")
    parser.add_argument("--passthrough", metavar="OUT", help="write a model whose output equals its input")
    parser.add_argument("--frequency-size", type=int, default=512)
    parser.add_argument("--version", type=int, default=CURRENT_VERSION)
    args = parser.parse_args(argv)
    if args.dump:
        _dump(args.dump)
    elif args.passthrough:
        w = ModelWriter(args.frequency_size, 0, version=args.version)
        w.set_output("input")
        w.write(args.passthrough)
    else:
        parser.print_help()
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
