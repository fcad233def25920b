#!/usr/bin/python3
"""Chooses the operating point of a trained network on validation clips
(training voices through the same recording chains, validation seeds never
used for training; never the held-out set): a scale A and an offset B of its
logit (A z + B) and a floor F of the direct fraction, F + (1 - F) sigmoid.
export.py --logit-scale --logit-offset folds A and B into "uconv0", a linear
layer, so the default sensitivity works at that point, and --floor writes F
as a fixation stage after the sigmoid.

Each point is judged on the engine's real output (evaluate.py's model of
the spectral path) by the measures of measures.py against the 50 ms early
target.  Rule: among the points whose speech-frame level stays within
--level dB of the early target's and whose net gap-energy reduction reaches
--gap times that of spectral subtraction with the true T60 on the same
clips, the one with the best fidelity, SI-SDR + FWSegSNR - cepstral distance
- LSD (all in dB); when none qualifies, the one closest to qualifying.
Suppression alone never decides: it is a bound, the choice is by fidelity.

Usage:
  /usr/bin/python3 calibrate.py --checkpoint FILE.pt --clips DIR [--count 40]
      [--seed 9] [--scales ...] [--offsets ...] [--floors ...] [--json OUT]
DIR is filled with validation clips when it holds no clips.json yet.
"""

import argparse
import json
import os
import sys
from multiprocessing import Pool

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import baselines  # noqa: E402
import evaluate  # noqa: E402
import make_dataset  # noqa: E402
import measures  # noqa: E402


def validation_clips(folder, count, seed, seconds=4.0):
    listing_path = os.path.join(folder, "clips.json")
    if os.path.exists(listing_path):
        return json.load(open(listing_path))
    os.makedirs(folder, exist_ok=True)
    listing = []
    for i in range(count):
        # validation split, indices above those of the validation shards
        _, y, e, meta = make_dataset.make_clip(("valid", seed, 500 + i, seconds))
        name = "clip%02d" % i
        soundfile.write(os.path.join(folder, name + "-reverberant.wav"), y, 48000, subtype="FLOAT")
        soundfile.write(os.path.join(folder, name + "-early.wav"), e, 48000, subtype="FLOAT")
        meta["name"] = name
        listing.append(meta)
    with open(listing_path, "w") as f:
        json.dump(listing, f, indent=1)
    return listing


_job = {}


def _init(checkpoint, folder, grid):
    import torch
    torch.set_num_threads(1)
    _job.update(masks=evaluate.VoiceMasks(checkpoint), folder=folder, grid=grid)


def clip_rows(clip):
    """Measures of every grid point (and of spectral subtraction) on one clip."""
    import torch
    folder, net = _job["folder"], _job["masks"].net
    y, _ = soundfile.read(os.path.join(folder, clip["name"] + "-reverberant.wav"), dtype="float32")
    e, _ = soundfile.read(os.path.join(folder, clip["name"] + "-early.wav"), dtype="float32")
    cache = {}

    def logits(frames):
        if "z" not in cache:
            with torch.no_grad():
                cache["z"] = net(torch.from_numpy(frames[None]))[0].numpy()
        return cache["z"]

    rows = {}
    for scale, offset, floor in _job["grid"]:
        def masks(frames):
            z = np.clip(scale * logits(frames) + offset, -10.0, 10.0)
            m = (np.exp(z) / (1.0 + np.exp(z))).astype(np.float32)
            return m * np.float32(1 - floor) + np.float32(floor)
        out = evaluate.engine_python(y, "voice", masks)[0]
        rows[(scale, offset, floor)] = measures.measure(out, y, e, with_srmr=False)
    return rows, measures.measure(baselines.spectral_subtraction(y, clip["t60"]), y, e, with_srmr=False), \
        measures.measure(e, y, e, with_srmr=False)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--checkpoint", required=True)
    p.add_argument("--clips", required=True)
    p.add_argument("--count", type=int, default=40)
    p.add_argument("--seed", type=int, default=9)
    p.add_argument("--scales", default="1,1.25,1.5")
    p.add_argument("--offsets", default="-0.5,-0.25,0,0.25,0.5,0.75")
    p.add_argument("--floors", default="0,0.03,0.06")
    p.add_argument("--level", type=float, default=1.0, help="largest speech-frame level difference (dB)")
    p.add_argument("--gap", type=float, default=2.5, help="net gap reduction over spectral subtraction's")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--json")
    a = p.parse_args(argv)
    clips = validation_clips(a.clips, a.count, a.seed)
    grid = [(float(s), float(o), float(f)) for s in a.scales.split(",") for o in a.offsets.split(",")
            for f in a.floors.split(",")]
    with Pool(a.workers, initializer=_init, initargs=(a.checkpoint, a.clips, grid)) as pool:
        results = pool.map(clip_rows, clips, chunksize=1)

    def mean(key, rows):
        return float(np.nanmean([r[key] for r in rows]))

    ss = [r[1] for r in results]
    early = [r[2] for r in results]
    ss_net = float(np.nanmean([r["gap_reduction"] + r["level"] for r in ss]))
    rows = []
    for point in grid:
        per = [r[0][point] for r in results]
        row = {k: mean(k, per) for k in per[0]}
        row["net_gap_reduction"] = float(np.nanmean([r["gap_reduction"] + r["level"] for r in per]))
        row["level_vs_early"] = float(np.mean([q["level"] - x["level"] for q, x in zip(per, early)]))
        row["fidelity"] = row["sisdr"] + row["fwsegsnr"] - row["cd"] - row["lsd"]
        row["scale"], row["offset"], row["floor"] = point
        row["shortfall"] = max(abs(row["level_vs_early"]) - a.level, 0.0) + \
            max(a.gap * ss_net - row["net_gap_reduction"], 0.0)
        rows.append(row)
        print(json.dumps({k: round(v, 3) for k, v in row.items()}), flush=True)
    qualifying = [r for r in rows if r["shortfall"] == 0.0]
    choice = max(qualifying, key=lambda r: r["fidelity"]) if qualifying else min(rows, key=lambda r: r["shortfall"])
    print("spectral subtraction: net gap reduction %.2f dB" % ss_net)
    print("chosen scale %.2f offset %.2f floor %.3f (%s)" % (choice["scale"], choice["offset"], choice["floor"],
                                                          "qualifies" if qualifying else "closest"))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(dict(rows=rows, spectral_subtraction_net_gap_reduction=ss_net,
                           chosen=dict(scale=choice["scale"], offset=choice["offset"], floor=choice["floor"])),
                      f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
