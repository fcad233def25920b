#!/usr/bin/python3
"""Writes a trained VoiceNet checkpoint as a model file for the engine and
checks the file frame by frame against torch (engine_sim.py).

Usage:
  /usr/bin/python3 export.py CHECKPOINT OUT.rna [--check-wav CLIP.wav]
      [--frames-out FRAMES.bin] [--zero] [--logit-scale A] [--logit-offset B] [--floor F]

--zero writes the same graph with every weight, bias and fixation
coefficient zero (the control model of the evaluation: a constant mask of
one half; no floor stage).  --floor F > 0 appends a fixation "floor" after the
sigmoid that maps the direct fraction m to F + (1 - F) m, the most the mask may
take away in a bin.  --frames-out stores input frames and the torch masks for the C++
comparison test.
"""

import argparse
import os
import sys

import numpy as np
import soundfile
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "neural"))
import engine_sim  # noqa: E402
import features  # noqa: E402
import model as voice_model  # noqa: E402
import rna_writer as rw  # noqa: E402


def build_writer(net, zero=False, floor=0.0):
    """The engine graph of `net`, layer names as the product expects ("uconv0")."""
    z = (lambda a: np.zeros_like(rw._as_array(a))) if zero else rw._as_array
    w = rw.ModelWriter(voice_model.FREQUENCY_SIZE, voice_model.LOOK_AHEAD)
    w.log("log", "input")
    w.fixation("fix", "log", z(net.fix_scale).reshape(-1, 1), z(net.fix_shift).reshape(-1, 1))

    def conv(name, src, m):
        w.conv(name, src, z(rw.conv_weights_from_torch(m.conv.weight)), z(m.conv.bias),
               stride=(1, m.sf), offset_t=m.look_ahead)

    def tconv(name, src, m):
        w.transposed_conv(name, src, z(rw.transposed_conv_weights_from_torch(m.conv.weight)),
                          z(m.conv.bias), stride=(1, m.sf))

    conv("conv0", "fix", net.conv0)
    w.elu("elu0", "conv0")
    conv("conv1", "elu0", net.conv1)
    w.elu("elu1", "conv1")
    conv("conv2", "elu1", net.conv2)
    w.elu("elu2", "conv2")
    conv("conv3", "elu2", net.conv3)
    w.elu("elu3", "conv3")
    conv("bneck0", "elu3", net.bneck0)
    conv("bneck1", "bneck0", net.bneck1)
    w.elu("bneck1elu", "bneck1")
    conv("bneck2", "bneck1elu", net.bneck2)
    w.elu("bneck2elu", "bneck2")
    for level, src in ((0, "elu0"), (1, "elu1"), (2, "elu2")):
        conv("ctx%da" % level, src, getattr(net, "ctx%da" % level))
        conv("ctx%db" % level, "ctx%da" % level, getattr(net, "ctx%db" % level))
        w.elu("ctx%delu" % level, "ctx%db" % level)
    w.concat("cat3", ["bneck2elu", "elu3"])
    tconv("uconv3", "cat3", net.uconv3)
    w.elu("uelu3", "uconv3")
    w.concat("cat2", ["uelu3", "elu2", "ctx2elu"])
    tconv("uconv2", "cat2", net.uconv2)
    w.elu("uelu2", "uconv2")
    w.concat("cat1", ["uelu2", "elu1", "ctx1elu"])
    tconv("uconv1", "cat1", net.uconv1)
    w.elu("uelu1", "uconv1")
    w.concat("cat0", ["uelu1", "elu0", "ctx0elu"])
    tconv("uconv0", "cat0", net.uconv0)
    w.sigmoid("mask", "uconv0")
    if floor > 0 and not zero:
        f = voice_model.FREQUENCY_SIZE
        w.fixation("floor", "mask", np.full((f, 1), 1.0 - floor, np.float32), np.full((f, 1), floor, np.float32))
        w.set_output("floor")
    else:
        w.set_output("mask")
    return w


def load_net(checkpoint):
    net = voice_model.VoiceNet()
    state = torch.load(checkpoint, map_location="cpu")
    net.load_state_dict(state["model"] if "model" in state else state)
    net.eval()
    return net


def torch_masks(net, frames, floor=0.0):
    with torch.no_grad():
        logit = net(torch.from_numpy(frames[None]))[0]
        m = voice_model.engine_sigmoid(logit).numpy()
        return m * np.float32(1 - floor) + np.float32(floor) if floor > 0 else m


def write_stream_check(path, frames, masks, look_ahead):
    """Input frames and torch's masks for the C++ streaming comparison: int32 frame
    count, F, look-ahead, then the frames and the masks as float32, little-endian."""
    with open(path, "wb") as f:
        f.write(np.array([len(frames), frames.shape[1], look_ahead], "<i4").tobytes())
        f.write(np.ascontiguousarray(frames, "<f4").tobytes())
        f.write(np.ascontiguousarray(masks, "<f4").tobytes())


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("checkpoint")
    p.add_argument("out")
    p.add_argument("--zero", action="store_true")
    p.add_argument("--logit-scale", type=float, default=1.0, help="multiplies the weights and bias of uconv0")
    p.add_argument("--logit-offset", type=float, default=0.0, help="then added to the bias of uconv0")
    p.add_argument("--floor", type=float, default=0.0, help="lowest direct fraction (0: no floor stage)")
    p.add_argument("--check-wav", help="clip whose first frames are compared with torch")
    p.add_argument("--check-frames", type=int, default=120)
    p.add_argument("--frames-out", help="binary file of input frames and torch masks for the C++ test")
    a = p.parse_args(argv)
    net = load_net(a.checkpoint)
    if not a.zero:
        # calibrate.py's operating point, folded into "uconv0" (a linear layer)
        with torch.no_grad():
            net.uconv0.conv.weight.mul_(a.logit_scale)
            net.uconv0.conv.bias.mul_(a.logit_scale).add_(a.logit_offset)
    if not 0.0 <= a.floor < 1.0:
        p.error("--floor must lie in [0, 1)")
    writer = build_writer(net, zero=a.zero, floor=a.floor)
    writer.write(a.out)
    size = os.path.getsize(a.out)
    macs = voice_model.multiply_adds_per_frame(net)
    print("wrote %s: %d bytes, %d multiply-adds per frame, look-ahead %d frames"
          % (a.out, size, sum(macs.values()), voice_model.LOOK_AHEAD))
    if a.check_wav:
        x, fs = soundfile.read(a.check_wav, dtype="float32")
        assert fs == features.SAMPLE_RATE
        frames = features.network_input(x, voice_model.FREQUENCY_SIZE)
        frames = frames[:a.check_frames]
        sim = engine_sim.Network(rw.read_model(a.out)).run(frames)
        ref = torch_masks(net, frames, a.floor) if not a.zero else np.full_like(frames, 0.5)
        k = voice_model.LOOK_AHEAD
        assert sim.shape[0] == len(frames) - k, (sim.shape, len(frames))
        err = float(np.max(np.abs(sim - ref[: len(frames) - k])))
        print("streaming reference vs torch over %d frames: max |diff| %.3g" % (sim.shape[0], err))
        if err > 1e-4:
            print("MISMATCH")
            return 1
        if a.frames_out:
            write_stream_check(a.frames_out, frames, ref[: len(frames) - k], k)
    return 0


if __name__ == "__main__":
    sys.exit(main())
