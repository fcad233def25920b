#!/usr/bin/python3
"""Figures of the Voice mode on the held-out set, beside the unprocessed
input, the early target itself and the classical methods.

Each item of the set (clips.json, NAME-reverberant.wav, NAME-early.wav, true
T60, recorded or synthetic speech) is processed with default settings,
latency-compensated, by each system asked for:
  input, early        the unprocessed input; the early target (the ideal)
  voice[S]            the Voice mode at sensitivity S (default 0): a model file
                      through the offline render tool (--render, --model), or a
                      checkpoint (--checkpoint, with --logit-scale,
                      --logit-offset, --floor) through the Python model of the
                      engine below
  other               the engine's Other mode given the true T60 (render tool)
  ss, wpe             spectral subtraction with the true T60, single-channel
                      WPE (baselines.py)
and judged by measures.py against the early target (direct path + 50 ms):
SI-SDR, cepstral distance, FWSegSNR, LSD, SRMR, speech-frame level, gap-energy
reduction, isolated-peak rate.  Derived: net gap reduction = gap reduction +
speech-frame level change (the gap energy removed beyond the level lost on
speech); level against the early target's level.  Figures are means over the
items (all T60 0.3-2 s), also by speech kind and T60 band; the verdict lists
the acceptance conditions of the default Voice system.

Usage:
  /usr/bin/python3 evaluate.py --set DIR [--systems input,early,voice,ss,wpe,voice-100,voice100]
      (--render PATH --model FILE.rna | --checkpoint FILE.pt [--logit-scale A --logit-offset B --floor F])
      [--workers 4] [--limit N] [--json OUT] [--reuse EARLIER.json]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
import soundfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import baselines  # noqa: E402
import features  # noqa: E402
import measures  # noqa: E402

N = features.FRAME
HOP = features.HOP
K = features.OVERLAP
BINS = N // 2 + 1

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

    def __init__(self, checkpoint, zero=False, sensitivity=0.0, logit_scale=1.0, logit_offset=0.0, floor=0.0):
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
        self.floor = np.float32(floor)

    def with_sensitivity(self, sensitivity):
        self.offset = np.float32(sensitivity) * np.float32(-0.02)
        return self

    def __call__(self, frames):
        with self.torch.no_grad():
            logit = self.net(self.torch.from_numpy(frames[None]))[0].numpy()
        m = self.voice_model.engine_sigmoid(self.torch.from_numpy(logit + self.offset)).numpy()
        # export.py's "floor" stage after the sigmoid
        return m * (np.float32(1) - self.floor) + self.floor if self.floor > 0 else m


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



# ---------------------------------------------------------------- evaluation
MEASURES = ["sisdr", "cd", "fwsegsnr", "lsd", "srmr", "level", "gap_reduction", "peaks"]
T60_BANDS = [(0.3, 0.6), (0.6, 1.0), (1.0, 1.5), (1.5, 2.01)]
_worker = {}


def _init(options):
    _worker["options"] = options
    if options.get("checkpoint"):
        import torch
        torch.set_num_threads(1)
        _worker["masks"] = VoiceMasks(options["checkpoint"], zero=options.get("zero", False),
                                      logit_scale=options["logit_scale"], logit_offset=options["logit_offset"],
                                      floor=options["floor"])


def sensitivity_of(system):
    return float(system[5:]) if len(system) > 5 else 0.0


def process(system, y, t60, options):
    if system == "input":
        return y
    if system == "ss":
        return baselines.spectral_subtraction(y, t60)
    if system == "wpe":
        return baselines.wpe(y)
    if system == "other":
        return render_tool(options["render"], y, "other", None, ["Reverb time=%g" % t60])
    if system.startswith("voice"):
        s = sensitivity_of(system)
        if options.get("checkpoint"):
            return engine_python(y, "voice", _worker["masks"].with_sensitivity(s))[0]
        params = ["Voice detection sensitivity=%g" % s] if s else []
        return render_tool(options["render"], y, "voice", options["model"], params)
    raise ValueError("unknown system " + system)


def evaluate_item(item):
    options = _worker["options"]
    folder = options["set"]
    y, _ = soundfile.read(os.path.join(folder, item["name"] + "-reverberant.wav"), dtype="float32")
    e, _ = soundfile.read(os.path.join(folder, item["name"] + "-early.wav"), dtype="float32")
    row = dict(name=item["name"], t60=item["t60"], recorded=bool(item.get("recorded", False)))
    row.update(options["reuse"].get(item["name"], {}))
    for system in options["systems"]:
        if system in row:
            continue
        x = e if system == "early" else process(system, y, item["t60"], options)
        row[system] = measures.measure(x, y, e, with_srmr=options["srmr"])
    return row


def summarise(rows, systems):
    """Means of every measure per system over `rows`, with the derived figures."""
    out = {}
    for s in systems:
        m = {k: float(np.nanmean([r[s][k] for r in rows])) for k in rows[0][s]}
        m["net_gap_reduction"] = float(np.nanmean([r[s]["gap_reduction"] + r[s]["level"] for r in rows]))
        if "early" in rows[0]:
            m["level_vs_early"] = float(np.mean([r[s]["level"] - r["early"]["level"] for r in rows]))
        out[s] = m
    if "early" in out:
        for s in systems:
            out[s]["peaks_vs_early"] = out[s]["peaks"] / max(out["early"]["peaks"], 1e-9)
    return out


def verdict(overall, recorded, voice="voice"):
    """The acceptance conditions of the default Voice system, each with its figures."""
    v, checks = overall.get(voice), []
    if v is None:
        return checks
    ss, wpe, early, inp = (overall.get(k) for k in ("ss", "wpe", "early", "input"))
    if ss and wpe:
        checks.append(("SI-SDR above spectral subtraction and WPE", v["sisdr"] > max(ss["sisdr"], wpe["sisdr"])))
        checks.append(("cepstral distance below both", v["cd"] < min(ss["cd"], wpe["cd"])))
        checks.append(("FWSegSNR above both", v["fwsegsnr"] > max(ss["fwsegsnr"], wpe["fwsegsnr"])))
        checks.append(("net gap reduction at least twice spectral subtraction's",
                       v["net_gap_reduction"] >= 2 * ss["net_gap_reduction"]))
    if early:
        checks.append(("speech-frame level within 2 dB of the early target's", abs(v["level_vs_early"]) <= 2.0))
        checks.append(("isolated-peak rate at most 1.5 x the early target's", v["peaks_vs_early"] <= 1.5))
    if recorded and voice in recorded and "input" in recorded:
        r, ri = recorded[voice], recorded["input"]
        checks.append(("recorded speech: cepstral distance not above the input's", r["cd"] <= ri["cd"]))
        checks.append(("recorded speech: LSD not above the input's", r["lsd"] <= ri["lsd"]))
    gentle, strong = overall.get("voice-100"), overall.get("voice100")
    if gentle and strong:
        checks.append(("sensitivity -100 / 0 / +100 monotonic in net gap reduction and level",
                       gentle["net_gap_reduction"] < v["net_gap_reduction"] < strong["net_gap_reduction"]
                       and gentle["level"] > v["level"] > strong["level"]))
    return checks


def table(summary, systems, title):
    keys = MEASURES + ["net_gap_reduction", "level_vs_early", "peaks_vs_early"]
    keys = [k for k in keys if k in summary[systems[0]]]
    lines = [title, "%-10s" % "system" + "".join("%12s" % k[:11] for k in keys)]
    for s in systems:
        lines.append("%-10s" % s + "".join("%12.2f" % summary[s][k] for k in keys))
    return "\n".join(lines)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    p.add_argument("--set", required=True, help="folder with clips.json and the wav files")
    p.add_argument("--systems", default="input,early,voice,ss,wpe,voice-100,voice100")
    p.add_argument("--render", help="path of the offline render tool")
    p.add_argument("--model", help="model file for the render tool")
    p.add_argument("--checkpoint", help="torch checkpoint, run through the Python engine model")
    p.add_argument("--logit-scale", type=float, default=1.0)
    p.add_argument("--logit-offset", type=float, default=0.0)
    p.add_argument("--floor", type=float, default=0.0, help="lowest direct fraction (export.py --floor)")
    p.add_argument("--zero", action="store_true", help="zeroed weights (control)")
    p.add_argument("--no-srmr", action="store_true")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--limit", type=int, default=0)
    p.add_argument("--json", help="write the figures here")
    p.add_argument("--reuse", help="figures of an earlier run (--json) whose systems other than voice* "
                                   "are taken as they are (same set)")
    a = p.parse_args(argv)
    items = json.load(open(os.path.join(a.set, "clips.json")))
    if a.limit:
        items = items[:a.limit]
    systems = a.systems.split(",")
    options = dict(set=a.set, systems=systems, render=a.render, model=a.model, checkpoint=a.checkpoint,
                   logit_scale=a.logit_scale, logit_offset=a.logit_offset, floor=a.floor, zero=a.zero,
                   srmr=not a.no_srmr, reuse={})
    if a.reuse:
        for r in json.load(open(a.reuse))["items"]:
            options["reuse"][r["name"]] = {k: v for k, v in r.items()
                                          if k in systems and not k.startswith("voice")}
    if any(s.startswith("voice") for s in systems) and not (a.checkpoint or (a.render and a.model)):
        p.error("the Voice systems need --checkpoint or --render with --model")
    with Pool(a.workers, initializer=_init, initargs=(options,)) as pool:
        rows = pool.map(evaluate_item, items, chunksize=1)
    overall = summarise(rows, systems)
    groups = {"recorded speech": [r for r in rows if r["recorded"]],
              "synthetic speech": [r for r in rows if not r["recorded"]]}
    for low, high in T60_BANDS:
        groups["T60 %.1f-%.1f s" % (low, min(high, 2.0))] = [r for r in rows if low <= r["t60"] < high]
    by_group = {g: summarise(rs, systems) for g, rs in groups.items() if rs}
    print(table(overall, systems, "all %d items" % len(rows)))
    for g, s in by_group.items():
        print()
        print(table(s, systems, "%s (%d items)" % (g, len(groups[g]))))
    checks = verdict(overall, by_group.get("recorded speech"))
    if checks:
        print()
        for text, ok in checks:
            print("%-4s %s" % ("yes" if ok else "NO", text))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(dict(overall=overall, groups=by_group, checks=checks, items=rows, args=vars(a)), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
