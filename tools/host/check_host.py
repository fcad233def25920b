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

# What was rendered is said, the real-time factor also as rtf= on stderr; editor labels,
# option labels in any case and --mode in any case are understood.
result = run(work / "in2.wav", work / "named.wav", "--mode", "Other", "--param", "Reverb time (sec)=1.5",
             "--param", "Difference=ON")
assert "mode Other" in result.stdout and "latency" in result.stdout, result.stdout
assert "Reverb time=1.50 s" in result.stdout and "Residual mode=On" in result.stdout, result.stdout
assert any(line.startswith("rtf=") for line in result.stderr.splitlines()), result.stderr

# 9 to 14 channels play in the named surround layouts the framework has; 13 has none.
for channels in (9, 10, 11, 12, 14):
    write_wav(work / f"in{channels}.wav", 0.1 * rng.standard_normal((4800, channels)), rate)
    result = run(work / f"in{channels}.wav", work / f"out{channels}.wav")
    assert "Surround" in result.stdout, result.stdout
write_wav(work / "in13.wav", 0.1 * rng.standard_normal((4800, 13)), rate)
result = run(work / "in13.wav", work / "out13.wav", expect=1)
assert "no layout of 13 channels" in result.stderr and not (work / "out13.wav").exists(), result.stderr

# A damaged WAV (data shorter than its header says) is rendered with a warning.
cut = (work / "in2.wav").read_bytes()
(work / "cut.wav").write_bytes(cut[:len(cut) // 2 + 1])
result = run(work / "cut.wav", work / "cut-out.wav")
assert "damaged" in result.stderr, result.stderr

# A state that is no state, or whose declared size lies, is refused with a message.
(work / "garbage.state").write_bytes(b"not a state at all")
xml = b'<?xml version="1.0"?><VST3PluginState><IComponent>-5.AAAA</IComponent></VST3PluginState>'
(work / "lying.state").write_bytes(b"VC2!" + len(xml).to_bytes(4, "little") + xml)


def framework_base64(data):
    """The framework's own base-64 form: "<size>.<characters>", six bits a character, low bits first."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return f"{len(data)}.".encode() + bytes(table[(bits >> (6 * i)) & 63].encode()[0]
                                             for i in range((len(data) * 8 + 5) // 6))


# A well-formed host state around a component blob that is no state of the plug-in: the
# plug-in itself refuses it, and the tool says so.
xml = (b'<?xml version="1.0"?><VST3PluginState><IComponent>' + framework_base64(bytes(range(64))) +
       b'</IComponent></VST3PluginState>')
(work / "foreign.state").write_bytes(b"VC2!" + len(xml).to_bytes(4, "little") + xml)
result = run(work / "in2.wav", work / "x.wav", "--state-in", work / "foreign.state", expect=1)
assert "refused" in result.stderr, result.stderr
for name in ("garbage.state", "lying.state", "missing.state"):
    result = run(work / "in2.wav", work / "x.wav", "--state-in", work / name, expect=1)
    assert "cannot restore the state" in result.stderr, result.stderr
    assert not (work / "x.wav").exists()

# Help on stdout; the parameter list; bad arguments refused with what is allowed.
result = run("--help")
assert "--param NAME=VALUE" in result.stdout and not result.stderr, result.stderr
result = run("--list-parameters")
assert '"Reverb time"' in result.stdout and 'editor: "Sensitivity (%)"' in result.stdout, result.stdout
run(work / "in2.wav", work / "in2.wav", expect=2)
run(work / "in2.wav", work / "x.wav", "--param", "No such parameter=1", expect=2)
result = run(work / "in2.wav", work / "x.wav", "--param", "Processing mode=Loud", expect=2)
assert '"Voice"' in result.stderr and '"Other"' in result.stderr, result.stderr
result = run(work / "in2.wav", work / "x.wav", "--param", "Reverb time=99", expect=2)
assert "0.1 .. 12 s" in result.stderr, result.stderr
run(work / "in2.wav", work / "x.wav", "--mode", "speech", expect=2)
assert not (work / "x.wav").exists()
print("quellum-host: layouts of 1 to 14 channels, state restored and refusals said, bad arguments refused")
