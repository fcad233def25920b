#!/usr/bin/python3
"""Checks quellum-render end to end on small generated files.

Usage: /usr/bin/python3 check_render.py PATH/TO/quellum-render WORK_DIR
Exits non-zero with a message on the first failed check.
"""

import os
import subprocess
import sys

import numpy as np
import soundfile


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=300)


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def render(tool, source, target, *args):
    result = run(tool, source, target, *args)
    if result.returncode != 0:
        fail(f"{' '.join(args)} exited {result.returncode}: {result.stderr.strip()}")
    if "real-time factor" not in result.stdout:
        fail("no real-time factor printed:\n" + result.stdout)
    output, rate = soundfile.read(target, dtype="float64", always_2d=True)
    return output, rate


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(1234)

    # Stereo 48 kHz noise with a click: with dry and reverb both on at 0 dB every bin's gain
    # is 1, so the output must be the input itself, sample for sample, in both modes.
    stereo = rng.standard_normal((72000, 2)) * 0.1
    stereo[30000, :] = [0.9, -0.7]
    stereo_path = os.path.join(work, "stereo48k.wav")
    soundfile.write(stereo_path, stereo.astype(np.float32), 48000, subtype="FLOAT")
    for mode in ("other", "voice"):
        out, rate = render(tool, stereo_path, os.path.join(work, f"identity_{mode}.wav"),
                           "--mode", mode, "--param", "Enable reverb signal=On")
        if rate != 48000 or out.shape != stereo.shape:
            fail(f"{mode}: shape {out.shape} at {rate} Hz, expected {stereo.shape} at 48000 Hz")
        error = np.max(np.abs(out - stereo))
        if error > 1e-4:
            lag = int(np.argmax(np.abs(out[:, 0]))) - 30000
            fail(f"{mode}: identity settings differ from the input by {error:.3g} (click moved by {lag})")

    # A model that trails its input by two frames and finds every bin direct (mask 0): the
    # output is still the input, so the longer latency of Voice mode is compensated too.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "neural"))
    import rna_writer
    writer = rna_writer.ModelWriter(frequency_size=256, look_ahead_frames=2)
    writer.conv("uconv0", "input", np.zeros((3, 1, 1, 1), np.float32), np.ones(1, np.float32), offset_t=2)
    writer.set_output("uconv0")
    model_path = os.path.join(work, "direct.rna")
    writer.write(model_path)
    out, _ = render(tool, stereo_path, os.path.join(work, "identity_model.wav"), "--mode", "voice",
                    "--model", model_path)
    if out.shape != stereo.shape or np.max(np.abs(out - stereo)) > 1e-4:
        fail(f"voice with a model: output differs from the input by {np.max(np.abs(out - stereo)):.3g}")

    # Mono 44.1 kHz 16-bit with the defaults of Other mode: same length, finite, and the
    # direct sound stays where it was (cross-correlation peaks at lag 0).
    mono = rng.standard_normal(50000) * 0.2
    mono_path = os.path.join(work, "mono44k.wav")
    soundfile.write(mono_path, mono.astype(np.float32), 44100, subtype="PCM_16")
    mono = soundfile.read(mono_path, dtype="float64")[0]
    out, rate = render(tool, mono_path, os.path.join(work, "other_mono.wav"), "--mode", "other",
                       "--param", "Reverb time=1.5", "--param", "3=-6", "--format", "pcm24")
    if rate != 44100 or out.shape != (50000, 1) or not np.all(np.isfinite(out)):
        fail(f"mono: shape {out.shape} at {rate} Hz")
    lags = range(-3000, 3001)
    core = slice(5000, 45000)
    correlation = [np.dot(out[core, 0], np.roll(mono, lag)[core]) for lag in lags]
    best = list(lags)[int(np.argmax(correlation))]
    if best != 0:
        fail(f"mono: output is shifted by {best} samples")

    # Host block size must not change the result.
    a, _ = render(tool, mono_path, os.path.join(work, "block441.wav"), "--mode", "other", "--block", "441")
    b, _ = render(tool, mono_path, os.path.join(work, "block4096.wav"), "--mode", "other", "--block", "4096")
    if np.max(np.abs(a - b)) > 1e-6:
        fail(f"block sizes 441 and 4096 differ by {np.max(np.abs(a - b)):.3g}")

    # Bad arguments are refused with a message and a non-zero exit; nothing is written.
    refused = os.path.join(work, "refused.wav")
    bad = [
        [stereo_path, refused, "--param", "Reverb tme=1"],
        [stereo_path, refused, "--param", "Reverb time=99"],
        [stereo_path, refused, "--param", "Reverb time=fast"],
        [stereo_path, refused, "--param", "ER mode=Sometimes"],
        [stereo_path, refused, "--param", "Reverb time"],
        [stereo_path, refused, "--mode", "speech"],
        [stereo_path, refused, "--block", "0"],
        [stereo_path, refused, "--model", os.path.join(work, "missing.rna")],
        [os.path.join(work, "missing.wav"), refused],
        [stereo_path],
    ]
    for args in bad:
        result = run(tool, *args)
        if result.returncode == 0 or not result.stderr.strip():
            fail(f"{args} was accepted (exit {result.returncode})")
        if os.path.exists(refused):
            fail(f"{args} wrote an output file")

    result = run(tool, "--help")
    if result.returncode != 0 or "--param NAME=VALUE" not in result.stdout:
        fail("--help does not describe the options")
    result = run(tool, "--list-parameters")
    if result.returncode != 0 or '"Reverb time"' not in result.stdout:
        fail("--list-parameters does not list the parameters")

    print("quellum-render: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
