#!/usr/bin/python3
"""Acceptance figures of the Voice mode on a held-out set.

Each clip of the set (clips.json, NAME-reverberant.wav, NAME-early.wav, true
T60) is processed with default settings, latency-compensated, either by the
offline render tool (--render PATH: quellum-render IN OUT --mode ... ) or by
the Python model of the engine below (--engine python: the spectral core of
the dereverberation engine for a mono stream, default parameters; the
network through torch, which export.py checks against the streaming graph).

Figures, from spectra with the engine's own framing (N 2048, hop 512), over
the bins 1 .. 511 (23 Hz - 12 kHz, where the material has its content) and
the active cells (input power within 60 dB of the clip's loudest cell):
  energy drop   10 log10(sum |Y|^2 / sum |O|^2) over reverb-dominated cells
                (|E| < 0.1 |Y|) and over direct-dominated cells (|E| > 0.7 |Y|);
                the figure is their difference (>= 8 dB)
  LSD           per frame sqrt(mean over bins (10 log10 (|A|^2 + f) -
                10 log10 (|E|^2 + f))^2), f = 1e-8 x the loudest early cell,
                averaged over frames whose early-target energy is within 50 dB
                of the loudest frame; improvement = LSD(input) - LSD(output)
  SI-SDR        scale-invariant SDR of the waveform against the early target;
                improvement = output - input
Y input, E early target, O output.  Every figure is the mean over clips.

Usage:
  /usr/bin/python3 evaluate.py --set DIR [--engine python|--render PATH]
      [--mode voice|other] [--model FILE.rna | --checkpoint FILE.pt]
      [--zero] [--sensitivity S] [--json OUT]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import features  # noqa: E402

N = features.FRAME
HOP = features.HOP
K = features.OVERLAP
BINS = N // 2 + 1
BAND = slice(1, 512)


# ---------------------------------------------------------------- figures
def cell_figures(y, e, o):
    """Per-clip figures from aligned mono signals (input, early target, output)."""
    count = (len(y) + 3 * HOP) // HOP
    Y = np.abs(features.spectra(y, count=count))[:, BAND].astype(np.float64)
    E = np.abs(features.spectra(e, count=count))[:, BAND].astype(np.float64)
    O = np.abs(features.spectra(o, count=count))[:, BAND].astype(np.float64)
    active = Y ** 2 > 1e-6 * np.max(Y ** 2)
    rev = active & (E < 0.1 * Y)
    direct = active & (E > 0.7 * Y)

    def drop(c):
        return 10 * np.log10(np.sum(Y[c] ** 2) / max(np.sum(O[c] ** 2), 1e-30))

    floor = 1e-8 * np.max(E ** 2)
    frame_energy = np.sum(E ** 2, axis=1)
    frames = frame_energy > 1e-5 * np.max(frame_energy)

    def lsd(A):
        d = 10 * np.log10(A ** 2 + floor) - 10 * np.log10(E ** 2 + floor)
        return float(np.mean(np.sqrt(np.mean(d ** 2, axis=1))[frames]))

    def si_sdr(est):
        s = e.astype(np.float64)
        est = est.astype(np.float64)
        alpha = np.dot(est, s) / max(np.dot(s, s), 1e-30)
        t = alpha * s
        return 10 * np.log10(np.dot(t, t) / max(np.dot(t - est, t - est), 1e-30))

    return dict(drop_reverb=drop(rev), drop_direct=drop(direct), lsd_input=lsd(Y), lsd_output=lsd(O),
                sisdr_input=si_sdr(y), sisdr_output=si_sdr(o))


def summarise(per_clip):
    avg = {k: float(np.mean([c[k] for c in per_clip])) for k in per_clip[0] if k != "name"}
    avg["energy_drop_difference"] = avg["drop_reverb"] - avg["drop_direct"]
    avg["lsd_improvement"] = avg["lsd_input"] - avg["lsd_output"]
    avg["sisdr_improvement"] = avg["sisdr_output"] - avg["sisdr_input"]
    avg["passes"] = bool(avg["energy_drop_difference"] >= 8 and avg["lsd_improvement"] >= 1
                         and avg["sisdr_improvement"] >= 1)
    return avg


# ---------------------------------------------------------------- engine model
def synthesis_window():
    a = features.analysis_window(N).astype(np.float32)
    s = np.zeros(N, np.float32)
    L = 2 * N // K
    s[(N - L) // 2:(N - L) // 2 + L] = features.hann(L)
    return (s / (a * np.float32(N))).astype(np.float32)


class VoiceMasks:
    """Direct fractions per frame from a checkpoint through torch (the exported
    graph streams the same values; export.py checks it)."""

    def __init__(self, checkpoint, zero=False, sensitivity=0.0, logit_scale=1.0, logit_offset=0.0):
        import torch
        import export
        import model as voice_model
        self.torch, self.voice_model = torch, voice_model
        self.net = export.load_net(checkpoint)
        with torch.no_grad():
            if zero:
                for p in self.net.parameters():
                    p.zero_()
            # what export.py --logit-scale / --logit-offset fold into "uconv0"
            self.net.uconv0.conv.weight.mul_(logit_scale)
            self.net.uconv0.conv.bias.mul_(logit_scale).add_(logit_offset)
        self.offset = np.float32(sensitivity) * np.float32(-0.02)

    def __call__(self, frames):
        with self.torch.no_grad():
            logit = self.net(self.torch.from_numpy(frames[None]))[0].numpy()
        return self.voice_model.engine_sigmoid(self.torch.from_numpy(logit + self.offset)).numpy()


def engine_python(x, mode, masks=None, reverb_time=1.0, reverb_level_db=-12.0, sr=48000):
    """Latency-compensated output of the engine's spectral path for mono x with
    default settings (no early-reflection filter, emphasis and smoothing off,
    dry on at 0 dB, reverb off).  Returns (output, mean reverb mask)."""
    x = np.asarray(x, np.float32)
    tail = N + 4 * HOP
    count = (len(x) + tail + 3 * HOP) // HOP
    spec = features.spectra(np.concatenate([x, np.zeros(tail, np.float32)]), count=count)
    mag = np.abs(spec).astype(np.float32)
    phase = np.angle(spec)
    if mode == "voice":
        net_in = mag[:, :512] * np.float32(N / 2)
        direct = masks(net_in)
        top = direct[:, 512 - 8:512].mean(axis=1, keepdims=True)
        full = np.concatenate([direct, np.repeat(top, BINS - 512, axis=1)], axis=1)
        new_masks = 1.0 - full
    prev_sum = np.float32(0)
    attack = decay = np.float32(0)
    reverb_mag = np.zeros(BINS, np.float32)
    direct_ratio = smoothed = None
    reverb_mask = None
    floor = 1 - 2.0 ** (N / ((np.float32(100.0) / np.float32(-1000.0)) * np.float32(K) * sr))
    a = 0.001 ** (N / (np.float32(reverb_time) * np.float32(K) * sr))
    level = 10 ** (reverb_level_db / 20)
    synth = synthesis_window()
    out = np.zeros((count + 4) * HOP + N, np.float64)
    mask_sum, mask_n = 0.0, 0
    for j in range(count):
        m = mag[j]
        s = np.float32(m.sum())
        ratio = s / (prev_sum + np.float32(1e-12))
        prev_sum = s
        if mode == "voice":
            mask = new_masks[j]
        else:
            u = np.clip(ratio - 1, 0, 1)
            attack = u if u > attack else 0.9 * attack + 0.100000024 * u
            v = 0.3 * np.clip(1 - ratio, 0, 1)
            r = v if v > decay else 0.9 * decay + 0.100000024 * v
            decay = r if r > floor else floor
            q = np.maximum((m - reverb_mag) / (m + 1e-12), -0.2)
            if direct_ratio is None:
                direct_ratio = q
            e = q - direct_ratio
            direct_ratio = direct_ratio + np.maximum(e, 0) * attack + np.minimum(e, 0) * decay
            f = m * level - reverb_mag
            reverb_mag = reverb_mag + np.maximum(f, 0) + (1 - a) * np.minimum(f, 0)
            smoothed = m if smoothed is None else smoothed
            smoothed = 0.7 * smoothed + 0.3 * m
            reverb_mag = reverb_mag - np.maximum(0.7 * reverb_mag - smoothed, 0)
            mask = 1 - np.clip(direct_ratio, 0, 1)
        if reverb_mask is None:
            reverb_mask = mask
        d = mask - reverb_mask
        c = np.clip(ratio - 0.8, 0, 1)
        reverb_mask = reverb_mask + np.maximum(d, 0) + c * np.minimum(d, 0)
        mm = np.clip(reverb_mask, 0, 1)
        if j >= 3 and (j - 3) * HOP < len(x):
            mask_sum += float(mm.mean())
            mask_n += 1
        gain = np.clip(1 - mm, 0, 1)
        y = m * gain * np.exp(1j * phase[j])
        frame = np.fft.irfft(y, N) * N * synth
        start = j * HOP          # frame j starts at input sample (j - 3) hop
        out[start:start + N] += frame
    lead = 3 * HOP
    return out[lead:lead + len(x)].astype(np.float32), mask_sum / max(mask_n, 1)


def render_tool(tool, x, mode, model=None, params=()):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.wav"), os.path.join(d, "out.wav")
        soundfile.write(src, x, 48000, subtype="FLOAT")
        cmd = [tool, src, dst, "--mode", mode]
        if model:
            cmd += ["--model", model]
        for p in params:
            cmd += ["--param", p]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        o, fs = soundfile.read(dst, dtype="float32", always_2d=True)
    o = o[:, 0]
    if len(o) < len(x):
        o = np.concatenate([o, np.zeros(len(x) - len(o), np.float32)])
    return o[:len(x)]


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--set", required=True, help="folder with clips.json and the wav files")
    p.add_argument("--engine", default="python", choices=["python"])
    p.add_argument("--render", help="path of the offline render tool (replaces --engine)")
    p.add_argument("--mode", default="voice", choices=["voice", "other", "input"])
    p.add_argument("--checkpoint", help="torch checkpoint for --engine python")
    p.add_argument("--model", help="model file for --render")
    p.add_argument("--zero", action="store_true", help="zeroed weights (control)")
    p.add_argument("--sensitivity", type=float, default=0.0)
    p.add_argument("--limit", type=int, default=0)
    p.add_argument("--json", help="write the figures here")
    a = p.parse_args(argv)
    clips = json.load(open(os.path.join(a.set, "clips.json")))
    if a.limit:
        clips = clips[:a.limit]
    masks = None
    if a.mode == "voice" and not a.render:
        masks = VoiceMasks(a.checkpoint, zero=a.zero, sensitivity=a.sensitivity)
    per_clip, mask_means = [], []
    for c in clips:
        y, _ = soundfile.read(os.path.join(a.set, c["name"] + "-reverberant.wav"), dtype="float32")
        e, _ = soundfile.read(os.path.join(a.set, c["name"] + "-early.wav"), dtype="float32")
        if a.mode == "input":
            o = y
        elif a.render:
            params = ["Voice detection sensitivity=%g" % a.sensitivity] if a.sensitivity else []
            if a.mode == "other":
                params.append("Reverb time=%g" % c["t60"])
            o = render_tool(a.render, y, a.mode, a.model, params)
        else:
            o, mm = engine_python(y, a.mode, masks, reverb_time=c["t60"])
            mask_means.append(mm)
        f = cell_figures(y, e, o)
        f["name"] = c["name"]
        per_clip.append(f)
    result = summarise(per_clip)
    if mask_means:
        result["mean_reverb_mask"] = float(np.mean(mask_means))
    result["clips"] = len(per_clip)
    print(json.dumps({k: (round(v, 3) if isinstance(v, float) else v) for k, v in result.items()}, indent=1))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(dict(summary=result, clips=per_clip, args=vars(a)), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
