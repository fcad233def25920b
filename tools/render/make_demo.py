#!/usr/bin/python3
"""Makes the bundled reverberant speech demo.

Synthetic speech from espeak-ng, resampled to 48 kHz, is convolved with a
synthetic stereo room response: the direct sound, a handful of discrete early
reflections and an exponentially decaying noise tail (T60 about 0.9 s, direct
and reverberant energy roughly equal). Everything is seeded, so the same
espeak-ng version makes the same file.

Usage: /usr/bin/python3 tools/render/make_demo.py [OUT.wav] [--dry DRY.wav]
Needs espeak-ng and the Debian packages python3-numpy, python3-scipy and
python3-soundfile.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal
import soundfile

RATE = 48000
T60 = 0.9
SEED = 20261219
TEXT = ("Every room leaves its mark on a recording. "
        "Listen to the echoes fade away.")


def speak(text):
    """Returns espeak-ng's speech as float samples and its sample rate."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en-gb", "-s", "150", "-w", path, text],
                       check=True)
        samples, rate = soundfile.read(path, dtype="float64")
    if samples.ndim > 1:
        samples = samples.mean(axis=1)
    return samples, rate


def room_response(rng, rate, t60, channels):
    """Direct sound, early reflections and a decaying diffuse tail per channel."""
    length = int(rate * t60 * 1.2)
    t = np.arange(length) / rate
    decay = np.exp(-6.907755 * t / t60)  # -60 dB after t60 seconds
    onset = np.clip((t - 0.004) / 0.02, 0.0, 1.0)  # the tail builds up over 20 ms
    responses = np.zeros((length, channels))
    reflections = [(0.0071, 0.55), (0.0113, -0.42), (0.0167, 0.35), (0.0231, 0.28),
                   (0.0302, -0.22), (0.0389, 0.18)]
    for c in range(channels):
        tail = rng.standard_normal(length) * decay * onset
        # A gentle low-pass: walls absorb the highs faster than the lows.
        b, a = scipy.signal.butter(1, 6000.0 / (rate / 2))
        tail = scipy.signal.lfilter(b, a, tail)
        responses[:, c] = tail
        for delay, gain in reflections:
            jitter = 1.0 + 0.08 * c * (1 if gain > 0 else -1)
            responses[int(round(delay * jitter * rate)), c] += gain
    tail_energy = np.sum(responses ** 2, axis=0)
    responses /= np.sqrt(tail_energy)[None, :]  # reverberant energy 1 ...
    responses[0, :] += 1.0  # ... equal to the direct sound's
    return responses


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "..", "..", "resources", "demo", "reverberant_speech.wav")
    parser.add_argument("out", nargs="?", default=os.path.normpath(default))
    parser.add_argument("--dry", help="also write the dry speech here")
    args = parser.parse_args()

    rng = np.random.default_rng(SEED)
    speech, rate = speak(TEXT)
    speech = scipy.signal.resample_poly(speech, RATE, rate)
    speech = np.concatenate([np.zeros(RATE // 4), speech, np.zeros(RATE // 2)])

    responses = room_response(rng, RATE, T60, 2)
    wet = np.stack([scipy.signal.fftconvolve(speech, responses[:, c])[:len(speech)]
                    for c in range(responses.shape[1])], axis=1)
    wet *= 0.5 / np.max(np.abs(wet))  # about -6 dBFS peak

    soundfile.write(args.out, wet.astype(np.float32), RATE, subtype="PCM_16")
    if args.dry:
        dry = speech * 0.5 / np.max(np.abs(speech))
        soundfile.write(args.dry, dry.astype(np.float32), RATE, subtype="PCM_16")
    print(f"wrote {args.out}: {len(wet) / RATE:.2f} s, {wet.shape[1]} channels, {RATE} Hz")
    return 0


if __name__ == "__main__":
    sys.exit(main())
