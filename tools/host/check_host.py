#!/usr/bin/env python3
"""Renders generated files through the built plug-in with quellum-host: the output lines up
with the input (a bypass-like setting returns the input delayed by nothing), every sample is
finite, the state written by --state-out restores, and wrong arguments are refused."""
import subprocess
import sys
import wave
from pathlib import Path

import numpy as np

host, work = sys.argv[1], Path(sys.argv[2])
work.mkdir(parents=True, exist_ok=True)


def write_wav(path, audio, rate):
    data = (np.clip(audio, -1, 1) * 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(audio.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def read_float_wav(path):
    import soundfile
    audio, rate = soundfile.read(str(path), dtype="float32", always_2d=True)
    return audio, rate


def run(*args, expect=0):
    result = subprocess.run([host, *map(str, args)], capture_output=True, text=True)
    if result.returncode != expect:
        sys.exit(f"quellum-host {' '.join(map(str, args))}: exit {result.returncode}, expected {expect}\n"
                 f"{result.stdout}{result.stderr}")
    return result


rng = np.random.default_rng(3)
rate = 48000
for channels in (1, 2, 6):
    audio = 0.25 * rng.standard_normal((rate, channels))
    source = work / f"in{channels}.wav"
    write_wav(source, audio, rate)
    out = work / f"out{channels}.wav"
    # Dry level unchanged, reverb off, nothing estimated: Other mode with no input reverb is
    # close to the input, and aligned with it.
    run(source, out, "--param", "Processing mode=Other", "--param", "Input reverb level=-48",
        "--state-out", work / "state.bin")
    result, got_rate = read_float_wav(out)
    assert got_rate == rate and result.shape == audio.shape, (result.shape, audio.shape)
    assert np.all(np.isfinite(result))
    original = np.round(np.clip(audio, -1, 1) * 32767) / 32767
    lag = np.argmax(np.correlate(result[:4096, 0], original[:4096, 0], "full")) - 4095
    assert lag == 0, f"{channels} channels: output lags by {lag}"

# The saved state restores: the same render again from it.
run(work / "in2.wav", work / "again.wav", "--state-in", work / "state.bin")
a, _ = read_float_wav(work / "out2.wav")
b, _ = read_float_wav(work / "again.wav")
assert np.array_equal(a, b), "state did not restore"

run(work / "in2.wav", work / "in2.wav", expect=2)
run(work / "in2.wav", work / "x.wav", "--param", "No such parameter=1", expect=2)
run(work / "in2.wav", work / "x.wav", "--param", "Processing mode=Loud", expect=2)
print("quellum-host: 3 layouts aligned, state restored, bad arguments refused")
