#!/usr/bin/python3
"""Chooses the operating point of a trained network, a scale A and an offset B
of its logit (A z + B), on validation clips (training voices, validation seeds
never used for training; never the held-out set).  export.py --logit-scale
--logit-offset folds them into "uconv0", a linear layer, so the default
sensitivity works at that point.  A squared-error loss leaves the masks
under-confident where the network is unsure; a scale above 1 sharpens them.

The training loss compares masks with targets frame by frame; what the
listener gets is the resynthesised output, where overlapping frames mix
neighbouring gains.  So the point is judged on the engine's real output
(evaluate.py's model of the spectral path) with the figures of evaluate.py.
Rule: among the points whose energy-drop difference (reverb- minus
direct-dominated cells) reaches the 8 dB the product aims for plus a 1 dB
margin for the spread from clip to clip, the one with the smallest
log-spectral distance to the early target; when none reaches it, the one
with the largest difference.  A negative offset suppresses more
everywhere; the distance to the early target keeps it from going further
than it must.

Usage:
  /usr/bin/python3 calibrate.py --checkpoint FILE.pt --clips DIR [--count 40]
      [--seed 8] [--scales 1,1.25,1.5,2] [--offsets -1,...,0.25] [--json OUT]
DIR is filled with validation clips when it holds no clips.json yet.
"""

import argparse
import json
import os
import sys

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import evaluate  # noqa: E402
import make_dataset  # noqa: E402


def validation_clips(folder, count, seed, seconds=6.0):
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


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--checkpoint", required=True)
    p.add_argument("--clips", required=True)
    p.add_argument("--count", type=int, default=40)
    p.add_argument("--seed", type=int, default=8)
    p.add_argument("--offsets", default="-1,-0.75,-0.5,-0.25,0,0.25")
    p.add_argument("--scales", default="1,1.25,1.5,2")
    p.add_argument("--target", type=float, default=9.0, help="energy-drop difference to reach (dB)")
    p.add_argument("--threads", type=int, default=3)
    p.add_argument("--json")
    a = p.parse_args(argv)
    import torch
    torch.set_num_threads(a.threads)
    clips = validation_clips(a.clips, a.count, a.seed)
    signals = []
    for c in clips:
        y, _ = soundfile.read(os.path.join(a.clips, c["name"] + "-reverberant.wav"), dtype="float32")
        e, _ = soundfile.read(os.path.join(a.clips, c["name"] + "-early.wav"), dtype="float32")
        signals.append((y, e))
    rows = []
    for scale in [float(v) for v in a.scales.split(",")]:
        for offset in [float(v) for v in a.offsets.split(",")]:
            masks = evaluate.VoiceMasks(a.checkpoint, logit_scale=scale, logit_offset=offset)
            per_clip = [evaluate.cell_figures(y, e, evaluate.engine_python(y, "voice", masks)[0])
                        for y, e in signals]
            row = evaluate.summarise(per_clip)
            row["scale"], row["offset"] = scale, offset
            rows.append(row)
            print(json.dumps({k: (round(v, 3) if isinstance(v, float) else v) for k, v in row.items()}),
                  flush=True)
    reaching = [r for r in rows if r["energy_drop_difference"] >= a.target]
    if reaching:
        choice = min(reaching, key=lambda r: r["lsd_output"])
    else:
        choice = max(rows, key=lambda r: r["energy_drop_difference"])
    print("chosen scale %.2f offset %.2f" % (choice["scale"], choice["offset"]))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(dict(rows=rows, chosen=dict(scale=choice["scale"], offset=choice["offset"])), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
