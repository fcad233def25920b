#!/usr/bin/python3
"""Writes the golden-vector models used by tests/neural/GoldenModelTest.cpp.

For every case: <case>.rna (model file), <case>.input and <case>.expected (frames computed by
tools/neural/rna_reference.py, a batch evaluation that shares no code with the engine).
Frame files: int32 T, F, C, then T*F*C float32, little-endian.

    /usr/bin/python3 tests/data/neural/make_golden.py
"""

import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "neural"))

import rna_reference  # noqa: E402
import rna_writer as rw  # noqa: E402

FRAMES = 64
F = 16


def frames_file(path, a):
    a = np.asarray(a, np.float32)
    with open(path, "wb") as f:
        f.write(struct.pack("<iii", *a.shape))
        f.write(a.astype("<f4").tobytes())


def rand(rng, *shape, scale=0.5):
    return (rng.standard_normal(shape) * scale).astype(np.float32)


def case_conv_chain(rng):
    w = rw.ModelWriter(F, 0)
    w.conv("conv0", "input", rand(rng, 3, 3, 1, 4), rand(rng, 4))
    w.elu("elu0", "conv0")
    w.conv("conv1", "elu0", rand(rng, 2, 5, 4, 2), None)
    w.relu("relu1", "conv1")
    w.conv("conv2", "relu1", rand(rng, 1, 4, 2, 1), rand(rng, 1))
    w.sigmoid("mask", "conv2")
    w.set_output("mask")
    return w


def case_strided_dilated(rng):
    w = rw.ModelWriter(F, 2)
    w.conv("down", "input", rand(rng, 2, 3, 1, 3), rand(rng, 3), stride=(1, 2), dilation=(2, 2), offset_t=2)
    w.leaky_relu("act", "down", 0.2)
    w.transposed_conv("up", "act", rand(rng, 2, 4, 2, 3), rand(rng, 2), stride=(1, 2))
    w.conv("mix", "up", rand(rng, 1, 1, 2, 1), None)
    w.set_output("mix")
    return w


def case_time_stride(rng):
    w = rw.ModelWriter(F, 1)
    w.conv("down", "input", rand(rng, 1, 3, 1, 2), rand(rng, 2), stride=(2, 1), offset_t=1)
    w.elu("act", "down")
    w.transposed_conv("up", "act", rand(rng, 2, 3, 1, 2), rand(rng, 1), stride=(2, 1))
    w.set_output("up")
    return w


def case_nested_time_stride(rng):
    w = rw.ModelWriter(F, 1)
    w.conv("d0", "input", rand(rng, 2, 3, 1, 2), None, stride=(2, 1), offset_t=1)
    w.conv("d1", "d0", rand(rng, 2, 3, 2, 3), None, stride=(2, 1), offset_t=0)
    w.transposed_conv("u1", "d1", rand(rng, 2, 3, 2, 3), rand(rng, 2), stride=(2, 1))
    w.transposed_conv("u0", "u1", rand(rng, 3, 3, 1, 2), rand(rng, 1), stride=(2, 1))
    w.set_output("u0")
    return w


def case_unet(rng):
    w = rw.ModelWriter(F, 1)
    w.conv("conv0", "input", rand(rng, 2, 3, 1, 4), rand(rng, 4), stride=(1, 2))
    w.elu("elu0", "conv0")
    w.conv("conv1", "elu0", rand(rng, 2, 3, 4, 8), rand(rng, 8), stride=(1, 2), offset_t=1)
    w.relu("relu1", "conv1")
    w.transposed_conv("uconv1", "relu1", rand(rng, 1, 4, 4, 8), rand(rng, 4), stride=(1, 2))
    w.concat("cat1", ["uconv1", "elu0"])
    w.transposed_conv("uconv0", "cat1", rand(rng, 2, 3, 2, 8), rand(rng, 2), stride=(1, 2))
    w.concat("cat0", ["uconv0", "input"])
    w.conv("head", "cat0", rand(rng, 1, 3, 3, 2), rand(rng, 2))
    w.norm("norm", "head", rand(rng, 2) + 1, rand(rng, 2))
    w.fixation("fix", "norm", rand(rng, F, 2) + 1, rand(rng, F, 2))
    w.conv("proj", "fix", rand(rng, 1, 1, 2, 1), None)
    w.sigmoid("mask", "proj")
    w.set_output("mask")
    return w


def case_old_version_misc(rng):
    w = rw.ModelWriter(F, 0, version=4096, header=dict(header_value0=7, header_byte1=-3, header_flag=1))
    w.conv("conv0", "input", rand(rng, 2, 3, 1, 3), rand(rng, 3))
    w.dense("dense", "conv0", rand(rng, F, F, 3, scale=0.2))
    w.fill_mask("fill", "dense")
    w.control("ctl", "fill")
    w.relu("relu", "ctl")
    w.conv("proj", "relu", rand(rng, 1, 1, 3, 1), rand(rng, 1) + 1)
    w.log("log", "proj")
    w.set_output("log")
    return w


CASES = {
    "conv_chain": case_conv_chain,
    "strided_dilated": case_strided_dilated,
    "time_stride": case_time_stride,
    "nested_time_stride": case_nested_time_stride,
    "unet": case_unet,
    "old_version_misc": case_old_version_misc,
}


def main():
    for index, (name, build) in enumerate(CASES.items()):
        rng = np.random.default_rng(1000 + index)
        model = build(rng)
        model.write(os.path.join(HERE, name + ".rna"))
        x = np.abs(rng.standard_normal((FRAMES, F, 1))).astype(np.float32)
        # Re-read the file so the reference sees exactly what the engine reads.
        expected = rna_reference.evaluate(rw.read_model(os.path.join(HERE, name + ".rna")), x)
        frames_file(os.path.join(HERE, name + ".input"), x)
        frames_file(os.path.join(HERE, name + ".expected"), expected)
        print("%-20s %s -> %s" % (name, x.shape, expected.shape))


if __name__ == "__main__":
    main()
