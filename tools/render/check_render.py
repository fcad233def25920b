#!/usr/bin/python3
"""Checks quellum-render end to end on small generated files.

Usage: /usr/bin/python3 check_render.py PATH/TO/quellum-render WORK_DIR
Exits non-zero with a message on the first failed check.
"""

import os
import shutil
import struct
import subprocess
import sys

import numpy as np
import soundfile


def run(tool, *args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=300, env=env)


def peak_memory_kb(tool, *args):
    """Runs the tool and returns its own peak resident memory in KB."""
    process = subprocess.Popen([tool, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        fail(f"{' '.join(args)} exited {process.returncode}: {process.stderr.read().decode().strip()}")
    return usage.ru_maxrss


def messages(stderr):
    """What the tool said on stderr besides its "rtf=X" line, one line each."""
    return [line for line in stderr.strip().splitlines() if not line.startswith("rtf=")]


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

    # The printed minimum and maximum of every continuous parameter are accepted (the range is
    # compared in the parameter's float type, where 0.1 is not the double 0.1).
    for name in ("Reverb time", "Low mid bandwidth", "High mid bandwidth"):
        for value in ("0.1", "3" if "bandwidth" in name else "12"):
            render(tool, mono_path, os.path.join(work, "edge.wav"), "--mode", "other", "--param", f"{name}={value}")

    # Memory stays flat whatever the length: two minutes of stereo take no more than five seconds.
    rng_long = np.random.default_rng(7)
    short_path, long_path = os.path.join(work, "short5s.wav"), os.path.join(work, "long120s.wav")
    soundfile.write(short_path, (rng_long.standard_normal((240000, 2)) * 0.1).astype(np.float32), 48000,
                    subtype="PCM_16")
    with soundfile.SoundFile(long_path, "w", 48000, 2, subtype="PCM_16") as f:
        for _ in range(24):
            f.write((rng_long.standard_normal((240000, 2)) * 0.1).astype(np.float32))
    short_kb = peak_memory_kb(tool, short_path, os.path.join(work, "short-out.wav"), "--mode", "other")
    long_kb = peak_memory_kb(tool, long_path, os.path.join(work, "long-out.wav"), "--mode", "other")
    if long_kb - short_kb > 16 * 1024:
        fail(f"memory grows with the length: {short_kb} KB for 5 s, {long_kb} KB for 120 s")
    if soundfile.info(os.path.join(work, "long-out.wav")).frames != 24 * 240000:
        fail("the two-minute output has another length than its input")
    for path in (long_path, os.path.join(work, "long-out.wav")):
        os.remove(path)

    # A damaged input (data shorter than its header says, or cut inside a sample frame) is
    # rendered as far as it goes, with a warning.
    whole = open(mono_path, "rb").read()
    for cut, name in ((20000, "cut.wav"), (20001, "cut_midsample.wav")):
        damaged = os.path.join(work, name)
        with open(damaged, "wb") as f:
            f.write(whole[:-cut])
        result = run(tool, damaged, os.path.join(work, "damaged-out.wav"), "--mode", "other")
        present = (len(whole) - cut - 44) // 2
        if result.returncode != 0 or "damaged" not in result.stderr:
            fail(f"{name}: exit {result.returncode}, no warning: {result.stderr.strip()}")
        if soundfile.info(os.path.join(work, "damaged-out.wav")).frames != present:
            fail(f"{name}: output length differs from the {present} samples present")
    result = run(tool, mono_path, os.path.join(work, "clean-out.wav"), "--mode", "other")
    if "damaged" in result.stderr:
        fail("an intact file is reported damaged")

    # Every model failure says what was wrong, in one line.
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "models",
                           "QuellumDialogue.rna")
    model_bytes = open(shipped, "rb").read()
    broken_models = {
        "truncated.rna": model_bytes[: len(model_bytes) // 2],
        "old_version.rna": model_bytes[:14] + struct.pack("<i", 4000) + model_bytes[18:],
        "not_a_model.rna": whole,
    }
    for name, data in broken_models.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    # A pipe in the model's place would block an open for ever; a link to a device reads
    # without end.
    for name in ("pipe.rna", "zero.rna"):
        if os.path.lexists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    os.mkfifo(os.path.join(work, "pipe.rna"))
    os.symlink("/dev/zero", os.path.join(work, "zero.rna"))
    mismatch = rna_writer.ModelWriter(frequency_size=256, look_ahead_frames=0)
    mismatch.conv("uconv0", "input", np.zeros((1, 1, 2, 1), np.float32))
    mismatch.set_output("uconv0")
    mismatch.write(os.path.join(work, "bad_layer.rna"))
    model_cases = [
        ("missing.rna", "no such file"),
        (".", "folder"),
        ("pipe.rna", "not a regular file (a pipe)"),
        ("zero.rna", "not a regular file (a device)"),
        ("not_a_model.rna", "not a model file"),
        ("truncated.rna", "truncated"),
        ("old_version.rna", "unsupported version 4000"),
        ("bad_layer.rna", 'layer "uconv0"'),
    ]
    for name, expected in model_cases:
        result = run(tool, stereo_path, os.path.join(work, "model-out.wav"), "--model", os.path.join(work, name))
        lines = result.stderr.strip().splitlines()
        if result.returncode != 1 or len(lines) != 1 or expected not in lines[0]:
            fail(f"--model {name}: exit {result.returncode}, expected one line with {expected!r}: {result.stderr}")

    # Without --model the Voice model is found where the plug-in looks, the program's own folder
    # first; none found is said in one line and the audio passes.
    result = run(tool, stereo_path, os.path.join(work, "lookup.wav"))
    own_copy = os.path.join(os.path.dirname(os.path.realpath(tool)), "AIModels", "QuellumDialogue.rna")
    if result.returncode != 0 or f"model {own_copy}" not in result.stdout:
        fail(f"the build's model copy was not used: {result.stdout}{result.stderr}")
    result = run(tool, stereo_path, os.path.join(work, "override.wav"), "--model", model_path)
    if result.returncode != 0 or f"model {model_path}" not in result.stdout:
        fail(f"--model does not override the lookup: {result.stdout}{result.stderr}")
    lonely = os.path.join(work, "lonely")
    data_home = os.path.join(work, "data-home")
    shutil.rmtree(lonely, ignore_errors=True)
    shutil.rmtree(data_home, ignore_errors=True)
    os.makedirs(lonely)
    os.makedirs(data_home)
    lonely_tool = shutil.copy(tool, lonely)
    environment = dict(os.environ, XDG_DATA_HOME=data_home, HOME=lonely)
    system_copy = "/usr/share/Morvane/AIModels/QuellumDialogue.rna"
    if not os.path.exists(system_copy):
        result = run(lonely_tool, stereo_path, os.path.join(work, "no-model.wav"), env=environment)
        lines = messages(result.stderr)
        if result.returncode != 0 or len(lines) != 1 or "no Voice model loaded" not in lines[0]:
            fail(f"a missing model is not said in one line: exit {result.returncode}: {result.stderr}")
        passed, _ = soundfile.read(os.path.join(work, "no-model.wav"), dtype="float64", always_2d=True)
        if np.max(np.abs(passed - stereo)) > 1e-4:
            fail("without a model Voice mode does not pass the audio")
    user_copy = os.path.join(data_home, "Morvane", "AIModels", "QuellumDialogue.rna")
    os.makedirs(os.path.dirname(user_copy))
    shutil.copy(model_path, user_copy)
    result = run(lonely_tool, stereo_path, os.path.join(work, "user-model.wav"), env=environment)
    found = system_copy if os.path.exists(system_copy) else user_copy
    if result.returncode != 0 or f"model {found}" not in result.stdout:
        fail(f"the model in the data folders was not found: {result.stdout}{result.stderr}")
    # The copy beside the program must match the digest the build wrote: a damaged or
    # unvouched copy is refused with its reason and the next place's model is used.
    own_folder = os.path.join(work, "own-copy")
    shutil.rmtree(own_folder, ignore_errors=True)
    os.makedirs(os.path.join(own_folder, "AIModels"))
    own_tool = shutil.copy(tool, own_folder)
    own_model = os.path.join(own_folder, "AIModels", "QuellumDialogue.rna")
    damaged = bytearray(open(own_copy, "rb").read())
    damaged[len(damaged) // 2] ^= 0x01
    for name, with_digest, expected in (("flipped", True, "does not match its digest"),
                                        ("unvouched", False, "no digest file")):
        with open(own_model, "wb") as f:
            f.write(damaged if with_digest else open(own_copy, "rb").read())
        digest = own_model + ".sha256"
        if with_digest:
            shutil.copy(own_copy + ".sha256", digest)
        elif os.path.exists(digest):
            os.remove(digest)
        result = run(own_tool, stereo_path, os.path.join(work, f"own-{name}.wav"), env=environment)
        lines = messages(result.stderr)
        if (result.returncode != 0 or len(lines) != 1 or own_model not in lines[0] or expected not in lines[0]
                or f"model {found}" not in result.stdout):
            fail(f"{name} own copy: exit {result.returncode}, expected one line with {expected!r} and the "
                 f"model {found} used: {result.stdout}{result.stderr}")
    # An explicit model with a digest file beside it must match it; without one it loads as it is.
    shutil.copy(own_copy + ".sha256", own_model + ".sha256")
    with open(own_model, "wb") as f:
        f.write(damaged)
    result = run(tool, stereo_path, os.path.join(work, "explicit-flipped.wav"), "--model", own_model)
    if result.returncode != 1 or "does not match its digest" not in result.stderr:
        fail(f"--model with a mismatching digest: exit {result.returncode}: {result.stderr}")

    result = run(lonely_tool, stereo_path, os.path.join(work, "other-no-model.wav"), "--mode", "other",
                 env=dict(environment, XDG_DATA_HOME=lonely))
    if result.returncode != 0 or messages(result.stderr):
        fail(f"Other mode talks about a model: {result.stderr}")
    if not any(line.startswith("rtf=") for line in result.stderr.splitlines()):
        fail(f"no rtf= line on stderr: {result.stderr}")

    # OUT is compared with IN as a file, not as a name; OUT appears only once complete.
    before = open(stereo_path, "rb").read()
    hard_link = os.path.join(work, "hard_link.wav")
    if not os.path.exists(hard_link):
        os.link(stereo_path, hard_link)
    other_spelling = os.path.join(work, "..", os.path.basename(work), os.path.basename(stereo_path))
    for same in ("./" + os.path.relpath(stereo_path), other_spelling, hard_link):
        result = run(tool, stereo_path, same)
        if result.returncode != 2 or open(stereo_path, "rb").read() != before:
            fail(f"{same} was accepted as the output of {stereo_path} (exit {result.returncode})")
    leftovers = [name for name in os.listdir(work) if ".wav." in name]
    if leftovers:
        fail(f"temporary output files were left behind: {leftovers}")
    existing = os.path.join(work, "existing.wav")
    shutil.copy(mono_path, existing)
    result = run(tool, stereo_path, existing, "--model", os.path.join(work, "truncated.rna"))
    if result.returncode == 0 or open(existing, "rb").read() != open(mono_path, "rb").read():
        fail("a failed render touched an existing output file")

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

    # The editor's labels name parameters too, option labels and modes in any letter case.
    result = run(tool, stereo_path, os.path.join(work, "editor-names.wav"), "--mode", "Other",
                 "--param", "Reverb time (sec)=1.5", "--param", "Difference=on")
    if result.returncode != 0 or "Reverb time=1.50 s" not in result.stdout or "Residual mode=On" not in result.stdout:
        fail(f"editor names, labels or --mode Other refused or not reported: {result.stdout}{result.stderr}")
    result = run(tool, stereo_path, refused, "--param", "Reverb level (dB)=-6")
    if result.returncode != 2 or "Input reverb level" not in result.stderr:
        fail(f"an ambiguous editor label was not refused with both names: {result.stderr}")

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
