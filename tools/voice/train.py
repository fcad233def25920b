#!/usr/bin/python3
"""Trains the Voice-mode network on the feature shards of make_dataset.py (CPU).

Target per bin: the direct fraction t = min(|E| / |Y|, 1), E the early target
(direct path plus the first 50 ms of the room response: the early sound a
listener hears as part of the voice), Y the reverberant input, both with the
engine's framing.  The engine applies the mask as a gain on |Y|, so t |Y| is
the closest it can come to |E| in that bin; clipping at 1 keeps the target a
fraction where early and late parts cancel.

The loss sees the mask both as the network emits it and after the engine's
own time smoothing of the reverb mask (it rises at once and falls only while
the frame level holds up), so the network learns masks that survive that
smoothing:
  weighted squared error of the mask (weight 0.4 + 0.6 (|Y| / mean |Y|)^0.7, at most
  7.6, so loud cells, which dominate the energy figures, count more)
  + 0.05 x mean |ln(m |Y| + d) - ln(t |Y| + d)|  (log-spectral term)
  + 0.5 x mean ((m |Y|)^0.3 - (t |Y|)^0.3)^2, |Y| over its clip mean
    (compressed output spectrum after the engine's smoothing: fidelity of
    what is heard, quiet cells included)
  + 0.05 x mean |m(t) - m(t - 1)|  (frame-to-frame mask changes, which turn
    into isolated spectral peaks)

--init FILE.rna starts from the weights of a model file of the same graph
(export.py's layout; a folded operating point is simply trained on).

The learning rate warms up over 100 steps and then follows a cosine over the
run's progress, the larger of step / steps and elapsed / --minutes.

Usage:
  /usr/bin/python3 train.py --data DIR --out DIR [--steps 3000] [--minutes 72] [--seed 8]
"""

import argparse
import glob
import json
import math
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as voice_model  # noqa: E402


def load(pattern):
    """Input, early-target magnitudes and level sums of every shard matching
    `pattern`, memory-mapped from .npy files written beside the shards on first
    use (the pages stay evictable; a shared machine keeps its memory)."""
    files = sorted(glob.glob(pattern))
    if not files:
        raise SystemExit("no shards match %s" % pattern)
    stem = pattern.replace("*", "all").replace(".npz", "")
    paths = [stem + "-%s.npy" % k for k in ("input", "early", "levelsum")]
    if not all(os.path.exists(p) for p in paths):
        sizes = [np.load(f)["levelsum"].shape for f in files]
        total, frames = sum(s[0] for s in sizes), sizes[0][1]
        shapes = [(total, frames, voice_model.FREQUENCY_SIZE)] * 2 + [(total, frames)]
        outs = [np.lib.format.open_memmap(p + ".part", "w+", d, s)
                for p, d, s in zip(paths, (np.float16, np.float16, np.float32), shapes)]
        at = 0
        for f in files:
            p = np.load(f)
            n = len(p["levelsum"])
            for out, key in zip(outs, ("input", "early", "levelsum")):
                out[at:at + n] = p[key]
            at += n
        for out, path in zip(outs, paths):
            out.flush()
            del out
            os.replace(path + ".part", path)
    return tuple(np.load(p, mmap_mode="r") for p in paths)


def level_gates(levelsum):
    """The engine's per-frame fall rate of the reverb mask: clamp(ratio - 0.8, 0, 1),
    ratio = this frame's magnitude sum over the previous one (first frame: 1)."""
    prev = torch.cat([torch.zeros_like(levelsum[:, :1]), levelsum[:, :-1]], 1)
    ratio = levelsum / (prev + 1e-12)
    return torch.clamp(ratio - 0.8, 0.0, 1.0)


def engine_smoothing(m, gates):
    """Direct fraction after the engine's reverb-mask smoothing: it drops at
    once and rises by the frame's gate times the step.  m [B, T, F], gates [B, T].
    (Frames are taken by unbind, whose backward stacks the gradients once;
    indexing frame by frame would fill a whole-size gradient per frame.)"""
    frames = m.unbind(1)
    steps = gates.unsqueeze(2).unbind(1)
    state = frames[0]
    out = [state]
    for j in range(1, len(frames)):
        d = frames[j] - state
        state = state + torch.clamp(d, max=0.0) + steps[j] * torch.clamp(d, min=0.0)
        out.append(state)
    return torch.stack(out, 1)


def loss_terms(m, y, t):
    yn = y / (y.mean(dim=(1, 2), keepdim=True) + 1e-9)
    w = 0.4 + 0.6 * torch.clamp(yn ** 0.7, max=12.0)
    mse = (w * (m - t) ** 2).mean()
    delta = 0.01 * y.mean(dim=(1, 2), keepdim=True)
    logd = (torch.log(m * y + delta) - torch.log(t * y + delta)).abs().mean()
    return mse, logd


def compressed_term(m, y, t):
    yn = y / (y.mean(dim=(1, 2), keepdim=True) + 1e-9)
    return ((m * yn + 1e-6) ** 0.3 - (t * yn + 1e-6) ** 0.3).pow(2).mean()


def change_term(m):
    return (m[:, 1:] - m[:, :-1]).abs().mean()


def load_model_file(net, path):
    """Copies the weights of a model file written by export.py into `net`."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "neural"))
    import rna_writer as rw
    layers = {layer.name: layer for layer in rw.read_model(path).layers}
    with torch.no_grad():
        net.fix_scale.copy_(torch.from_numpy(layers["fix"].params["scale"].reshape(-1)))
        net.fix_shift.copy_(torch.from_numpy(layers["fix"].params["shift"].reshape(-1)))
        for name, module in net.named_children():
            if name not in layers:
                continue
            p = layers[name].params
            # engine [kT, kF, Ci, Co] / [kT, kF, Co, Ci] -> torch [Co, Ci, kT, kF] / [Ci, Co, kT, kF]
            module.conv.weight.copy_(torch.from_numpy(p["weights"].transpose(3, 2, 0, 1).copy()))
            module.conv.bias.copy_(torch.from_numpy(p["bias"].reshape(-1)))


def batch_tensors(data, idx, rng=None):
    y = torch.from_numpy(data[0][idx].astype(np.float32))
    e = torch.from_numpy(data[1][idx].astype(np.float32))
    s = torch.from_numpy(data[2][idx].astype(np.float32))
    if rng is not None:
        g = torch.from_numpy((10.0 ** (rng.uniform(-10, 10, size=(len(idx), 1, 1)) / 20.0)).astype(np.float32))
        y, e = y * g, e * g
    t = torch.clamp(e / torch.clamp(y, min=1e-6), 0.0, 1.0)
    return y, t, s


def figures(m, y, t):
    """Quick proxies of the acceptance figures on masked magnitudes (dB)."""
    e = t * y
    out = m * y
    rev = t < 0.1
    direct = t > 0.7
    active = y > 1e-3 * y.amax(dim=(1, 2), keepdim=True)
    def drop(cells):
        c = cells & active
        return 10 * math.log10(float((y[c] ** 2).sum()) / max(float((out[c] ** 2).sum()), 1e-30))
    floor = 1e-8 * (e ** 2).amax(dim=(1, 2), keepdim=True)
    def lsd(a):
        d = 10 * torch.log10(a ** 2 + floor) - 10 * torch.log10(e ** 2 + floor)
        return float(torch.sqrt((d ** 2).mean(dim=2)).mean())
    return dict(drop_reverb=drop(rev), drop_direct=drop(direct), lsd_in=lsd(y), lsd_out=lsd(out))


def evaluate(net, valid, batch=25):
    net.eval()
    totals, figs = [], []
    with torch.no_grad():
        for first in range(0, len(valid[0]), batch):
            idx = np.arange(first, min(first + batch, len(valid[0])))
            y, t, s = batch_tensors(valid, idx)
            m = torch.sigmoid(net(y))
            me = engine_smoothing(m, level_gates(s))
            mse, logd = loss_terms(me, y, t)
            totals.append(float(mse + 0.05 * logd + 0.5 * compressed_term(me, y, t) + 0.05 * change_term(m)))
            figs.append(figures(me, y, t))
    net.train()
    avg = {k: float(np.mean([f[k] for f in figs])) for k in figs[0]}
    avg["loss"] = float(np.mean(totals))
    return avg


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--steps", type=int, default=3000)
    p.add_argument("--batch", type=int, default=12)
    p.add_argument("--lr", type=float, default=3e-3)
    p.add_argument("--seed", type=int, default=8)
    p.add_argument("--threads", type=int, default=6)
    p.add_argument("--minutes", type=float, default=72.0, help="time budget of the run")
    p.add_argument("--eval-every", type=int, default=200)
    p.add_argument("--init", help="model file whose weights start the run")
    a = p.parse_args(argv)
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    rng = np.random.default_rng(a.seed)
    os.makedirs(a.out, exist_ok=True)
    log = open(os.path.join(a.out, "train.log"), "a")

    def say(msg):
        line = "%s %s" % (time.strftime("%H:%M:%S", time.gmtime()), msg)
        print(line, flush=True)
        log.write(line + "\n")
        log.flush()

    train = load(os.path.join(a.data, "train-*.npz"))
    valid = load(os.path.join(a.data, "valid-*.npz"))
    say("config %s" % json.dumps(vars(a)))
    say("train clips %d, valid clips %d, frames per clip %d" % (len(train[0]), len(valid[0]), train[0].shape[1]))

    net = voice_model.VoiceNet()
    sample = np.log(np.maximum(train[0][rng.choice(len(train[0]), 200, replace=False)].astype(np.float32),
                               voice_model.LOG_FLOOR))
    net.set_normalisation(torch.from_numpy(sample.mean(axis=(0, 1))),
                          torch.from_numpy(sample.std(axis=(0, 1)) + 1e-3))
    if a.init:
        load_model_file(net, a.init)
        say("weights from %s" % a.init)
    macs = voice_model.multiply_adds_per_frame(net)
    say("parameters %d, multiply-adds per frame %d" % (sum(q.numel() for q in net.parameters()), sum(macs.values())))
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    warm = 100
    start = time.time()

    def progress(step):
        # the larger of the step and the time budget used, so that a slow machine
        # still ends the run with a decayed learning rate
        return min(1.0, max(step / a.steps, (time.time() - start) / 60 / a.minutes))

    sched = torch.optim.lr_scheduler.LambdaLR(
        opt, lambda s: min(1.0, (s + 1) / warm) * (0.03 + 0.97 * 0.5 * (1 + math.cos(math.pi * progress(s)))))
    best = None
    running = []
    for step in range(1, a.steps + 1):
        idx = rng.choice(len(train[0]), a.batch, replace=False)
        y, t, s = batch_tensors(train, idx, rng)
        m = torch.sigmoid(net(y))
        me = engine_smoothing(m, level_gates(s))
        mse_raw, log_raw = loss_terms(m, y, t)
        mse_eng, log_eng = loss_terms(me, y, t)
        loss = (0.5 * (mse_raw + mse_eng) + 0.05 * 0.5 * (log_raw + log_eng)
                + 0.5 * compressed_term(me, y, t) + 0.05 * change_term(m))
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        sched.step()
        running.append(float(loss))
        elapsed = (time.time() - start) / 60
        if step % 25 == 0:
            say("step %d loss %.5f lr %.2e  %.1f min" % (step, np.mean(running), sched.get_last_lr()[0], elapsed))
            running = []
        last = step == a.steps or progress(step) >= 1.0
        if step % a.eval_every == 0 or last:
            v = evaluate(net, valid)
            say("valid step %d %s" % (step, json.dumps({k: round(x, 4) for k, x in v.items()})))
            state = {"model": net.state_dict(), "step": step, "valid": v}
            torch.save(state, os.path.join(a.out, "last.pt"))
            if best is None or v["loss"] < best:
                best = v["loss"]
                torch.save(state, os.path.join(a.out, "best.pt"))
                say("best so far at step %d" % step)
        if last:
            break
    say("done after %.1f min" % ((time.time() - start) / 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
