#!/usr/bin/python3
"""Builds the training, validation and held-out sets of the Voice-mode network.

Everything is made here and seeded: dry speech from the speech synthesisers
that Debian ships (espeak-ng, flite, festival with its English voices), read
from generated text at varied rates and pitches; room responses from two
synthetic models (an exponentially decaying noise tail with
frequency-dependent decay, and an image-source shoebox room with a matched
stochastic tail), T60 0.2-2.5 s, varied direct-to-reverberant ratio and level.

Most dry clips pass through a recording chain first (microphone and channel
responses, band limits, a recording noise floor), so that the network meets
speech that does not sound like a clean synthesiser.

For each clip:
  reverberant input  y = mic(dry * h)   (plus a noise floor)
  early target       e = mic(dry * h[: direct + 50 ms])
  features           |Y|, |E| with exactly the engine's framing (features.py)

Training clips are stored as feature shards (npz, float16).  The held-out
set (--heldout: other voices, other seeds, T60 0.3-2 s, a third of it real
recorded speech that Debian packages ship, never used for training) is
written as 48 kHz wav files with a JSON list of their true T60, for
evaluate.py.

Usage:
  /usr/bin/python3 make_dataset.py --out DIR [--train 5000] [--valid 150]
      [--test 40] [--seed 8] [--workers 6]
  /usr/bin/python3 make_dataset.py --heldout DIR [--heldout-items 160] [--seed 8]
  /usr/bin/python3 make_dataset.py --ci-out tests/data/voice   (the C++ test's clips)
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
import scipy.signal
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import features  # noqa: E402

FS = features.SAMPLE_RATE
SPEED_OF_SOUND = 343.0
FREQUENCY_SIZE = 512
EARLY_SECONDS = 0.050   # early target: the direct path and the first 50 ms after it

# ---------------------------------------------------------------- voices
ESPEAK_TRAIN_LANGUAGES = ["en-us", "en-gb", "en-gb-x-rp", "en-029", "de", "fr-fr", "es",
                          "it", "pt-br", "pl", "nl", "ru", "fi", "da", "ro", "hu"]
ESPEAK_TEST_LANGUAGES = ["en-gb-scotland", "sv", "cs", "en-us-nyc"]
ESPEAK_TRAIN_VARIANTS = ["m1", "m2", "m3", "m4", "m5", "m7", "m8", "f1", "f2", "f3", "f5",
                         "klatt", "klatt2", "klatt4", "adam", "Alex", "Alicia", "Andrea", "Andy",
                         "aunty", "belinda", "benjamin", "boris", "caleb", "david", "ed",
                         "edward", "Gene", "Hugo", "iven", "Jacky", "john", "Lee", "linda",
                         "max", "Mike", "paul", "quincy", "rob", "robert", "steph", "travis",
                         "victor", "zac", "norbert", "shelby", "grandpa", "kaukovalta"]
ESPEAK_TEST_VARIANTS = ["m6", "f4", "Annie", "Michael", "grandma", "klatt3", "steph2", "sandro"]
FLITE_TRAIN = ["slt", "awb", "kal16"]
FLITE_TEST = ["rms"]
FESTIVAL_TRAIN = ["cmu_us_slt_arctic_hts", "ked_diphone"]
FESTIVAL_TEST = ["kal_diphone"]

# ---------------------------------------------------------------- text
WORDS = """the a an of to in and for on with at from by about over under after before
between through during without within along across behind beyond near house river
garden morning evening window table letter music voice water mountain street city
village doctor teacher children friend family market station island question answer
story picture summer winter autumn spring weather forest ocean kitchen library
morning bright quiet heavy gentle silver golden careful simple strange ancient
modern little large narrow warm cold early late happy sudden distant common
walk talk bring carry follow remember listen open close build travel wonder explain
return decide begin finish gather measure answer whisper arrive borrow discover
quickly slowly never always often seldom together perhaps almost really certainly
seven twelve hundred thousand first second third many several every other
we they she he you I our their his her its this that these those which what when
where why how because although while until unless since if then so but or yet
is was are were will would could should might must has had have been being""".split()

SYLLABLE_ONSETS = ["", "b", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t",
                   "v", "w", "z", "st", "tr", "pl", "kr", "sh", "ch", "br", "gl"]
SYLLABLE_VOWELS = ["a", "e", "i", "o", "u", "ai", "ou", "ee", "oo", "ia"]
SYLLABLE_CODAS = ["", "", "", "n", "m", "s", "t", "r", "l", "k", "nd", "st"]


def make_sentence(rng):
    """A random sentence: English word soup or pseudo-words, with punctuation."""
    if rng.random() < 0.6:
        n = int(rng.integers(4, 14))
        words = [WORDS[i] for i in rng.integers(0, len(WORDS), n)]
    else:
        n = int(rng.integers(3, 10))
        words = []
        for _ in range(n):
            syl = int(rng.integers(1, 4))
            words.append("".join(SYLLABLE_ONSETS[rng.integers(len(SYLLABLE_ONSETS))]
                                 + SYLLABLE_VOWELS[rng.integers(len(SYLLABLE_VOWELS))]
                                 + SYLLABLE_CODAS[rng.integers(len(SYLLABLE_CODAS))]
                                 for _ in range(syl)))
    if rng.random() < 0.3 and len(words) > 5:
        words[int(rng.integers(2, len(words) - 2))] += ","
    text = " ".join(words)
    return text[0].upper() + text[1:] + str(rng.choice([".", ".", ".", "?", "!"]))


# ---------------------------------------------------------------- synthesis
def _read(path):
    x, fs = soundfile.read(path, dtype="float64", always_2d=True)
    return x.mean(axis=1), fs


def synthesise(rng, voice, text, workdir):
    """Dry speech at 48 kHz (float64) for one sentence; None when the synthesiser fails."""
    kind, name = voice
    wav = os.path.join(workdir, "s.wav")
    txt = os.path.join(workdir, "s.txt")
    with open(txt, "w") as f:
        f.write(text + "\n")
    if kind == "espeak":
        lang, variant = name
        cmd = ["espeak-ng", "-v", "%s+%s" % (lang, variant), "-s", str(int(rng.integers(120, 230))),
               "-p", str(int(rng.integers(15, 85))), "-g", str(int(rng.integers(0, 6))),
               "-w", wav, "-f", txt]
    elif kind == "flite":
        cmd = ["flite", "-voice", name, "-f", txt, "-o", wav,
               "--setf", "duration_stretch=%.2f" % rng.uniform(0.8, 1.3),
               "--setf", "int_f0_target_mean=%.0f" % (rng.uniform(85, 135) if name != "slt"
                                                      else rng.uniform(150, 230))]
    else:
        cmd = ["text2wave", "-eval", "(voice_%s)" % name, txt, "-o", wav]
    try:
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        x, fs = _read(wav)
    except (subprocess.SubprocessError, RuntimeError, OSError):
        return None
    if len(x) < fs // 10:
        return None
    # Speed/pitch change by resampling (+-8 %), then to 48 kHz.
    factor = rng.uniform(0.92, 1.08)
    up, down = FS, int(round(fs * factor))
    g = np.gcd(up, down)
    y = scipy.signal.resample_poly(x, up // g, down // g)
    y = scipy.signal.sosfilt(scipy.signal.butter(2, 60.0, "highpass", fs=FS, output="sos"), y)
    peak = np.max(np.abs(y))
    return y / peak if peak > 0 else None


def speech_clip(rng, voices, seconds, workdir):
    """Dry clip of `seconds`: sentences of one voice separated by pauses."""
    n = int(seconds * FS)
    out = np.zeros(n)
    voice = voices[int(rng.integers(len(voices)))]
    pos = int(rng.uniform(0.05, 0.4) * FS)
    tries = 0
    while pos < n - FS // 4 and tries < 12:
        tries += 1
        s = synthesise(rng, voice, make_sentence(rng), workdir)
        if s is None:
            continue
        # trim leading/trailing silence of the synthesiser
        active = np.flatnonzero(np.abs(s) > 1e-3)
        s = s[active[0]:active[-1] + 1] * rng.uniform(0.5, 1.0)
        m = min(len(s), n - pos)
        out[pos:pos + m] += s[:m]
        pos += m + int(rng.uniform(0.15, 0.9) * FS)
    return out, voice


# ---------------------------------------------------------------- recordings
def _peaking(f0, gain_db, q):
    """RBJ peaking equaliser as second-order sections."""
    a = 10.0 ** (gain_db / 40.0)
    w = 2 * np.pi * f0 / FS
    alpha = np.sin(w) / (2 * q)
    b = [1 + alpha * a, -2 * np.cos(w), 1 - alpha * a]
    den = [1 + alpha / a, -2 * np.cos(w), 1 - alpha / a]
    return np.array([b + den]) / den[0]


def _shelf(f0, gain_db, high):
    """RBJ shelving equaliser (slope 1) as second-order sections."""
    a = 10.0 ** (gain_db / 40.0)
    w = 2 * np.pi * f0 / FS
    alpha = np.sin(w) / 2 * np.sqrt(2)
    c, s = np.cos(w), 2 * np.sqrt(a) * alpha
    if high:
        b = [a * ((a + 1) + (a - 1) * c + s), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - s)]
        den = [(a + 1) - (a - 1) * c + s, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - s]
    else:
        b = [a * ((a + 1) - (a - 1) * c + s), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - s)]
        den = [(a + 1) + (a - 1) * c + s, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - s]
    return np.array([b + den]) / den[0]


def colour_noise(rng, n, kind):
    """White, pink or brown noise of unit RMS, or mains hum with harmonics."""
    if kind == "hum":
        t = np.arange(n) / FS
        f = rng.choice([50.0, 60.0])
        x = sum(rng.uniform(0.2, 1.0) / k * np.sin(2 * np.pi * f * k * t + rng.uniform(0, 6.3)) for k in range(1, 8))
        x = x + 0.3 * rng.standard_normal(n)
    else:
        spec = np.fft.rfft(rng.standard_normal(n))
        freq = np.maximum(np.fft.rfftfreq(n, 1.0 / FS), 20.0)
        spec *= freq ** {"white": 0.0, "pink": -0.5, "brown": -1.0}[kind]
        x = np.fft.irfft(spec, n)
    return x / max(np.sqrt(np.mean(x ** 2)), 1e-12)


def microphone(rng, strength=1.0):
    """Second-order sections of a random microphone/channel response: a high-pass,
    a few resonances and dips, a tilt, sometimes a band limit."""
    sos = []
    if rng.random() < 0.7:
        sos.append(scipy.signal.butter(2, rng.uniform(40.0, 250.0), "highpass", fs=FS, output="sos"))
    for _ in range(int(rng.integers(0, 4))):
        sos.append(_peaking(np.exp(rng.uniform(np.log(150.0), np.log(9000.0))),
                            strength * rng.uniform(-9.0, 9.0), rng.uniform(0.5, 3.0)))
    if rng.random() < 0.6:
        sos.append(_shelf(rng.uniform(1500.0, 8000.0), strength * rng.uniform(-9.0, 6.0), True))
    if rng.random() < 0.3:
        sos.append(_shelf(rng.uniform(100.0, 400.0), strength * rng.uniform(-6.0, 6.0), False))
    if rng.random() < 0.35:
        cut = float(rng.choice([3400.0, 3800.0, 5000.0, 7000.0, 7600.0, 10000.0, 14000.0]))
        sos.append(scipy.signal.butter(int(rng.choice([4, 8])), cut, "lowpass", fs=FS, output="sos"))
    return np.concatenate(sos) if sos else None


def apply_sos(sos, x):
    return x if sos is None else scipy.signal.sosfilt(sos, x)


def recording_chain(rng, dry):
    """The dry speech as a recording of it would hold it: microphone response,
    sometimes a lower sample rate on the way, and a recording noise floor."""
    x = apply_sos(microphone(rng), dry)
    if rng.random() < 0.15:
        rate = int(rng.choice([8000, 16000, 22050]))
        g = np.gcd(FS, rate)
        x = scipy.signal.resample_poly(scipy.signal.resample_poly(x, rate // g, FS // g), FS // g, rate // g)[:len(dry)]
    if rng.random() < 0.6:
        active = np.abs(x) > 1e-3 * np.max(np.abs(x))
        rms = np.sqrt(np.mean(x[active] ** 2)) if np.any(active) else 0.0
        kind = str(rng.choice(["white", "pink", "pink", "brown", "hum"]))
        x = x + colour_noise(rng, len(x), kind) * rms * 10.0 ** (-rng.uniform(25.0, 55.0) / 20.0)
    peak = np.max(np.abs(x))
    return x / peak if peak > 0 else x


# Real recordings of speech shipped by Debian packages (codec2-examples: 8 and
# 16 kHz test recordings of several talkers; alsa-utils: the channel test voice).
# They serve only the held-out set: no talker of them is ever used for training.
RECORDED_FILES = [("/usr/share/codec2/raw/%s.raw" % n, 8000) for n in
                  ("hts1a", "hts2a", "big_dog", "cross", "forig", "morig", "mmt1", "kristoff")]
RECORDED_FILES += [("/usr/share/codec2/wav/david4.wav", 0), ("/usr/share/codec2/raw/speech_orig_16k.wav", 0)]
RECORDED_FILES += [("/usr/share/sounds/alsa/%s.wav" % n, 0) for n in
                   ("Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left", "Rear_Right",
                    "Side_Left", "Side_Right")]
_recordings = None


def recordings():
    """The recorded utterances at 48 kHz, high-passed, each normalised to its peak."""
    global _recordings
    if _recordings is None:
        _recordings = []
        for path, raw_rate in RECORDED_FILES:
            if not os.path.exists(path):
                continue
            if raw_rate:
                x, fs = np.fromfile(path, "<i2").astype(np.float64) / 32768.0, raw_rate
            else:
                x, fs = _read(path)
            g = np.gcd(FS, fs)
            y = scipy.signal.resample_poly(x, FS // g, fs // g)
            y = scipy.signal.sosfilt(scipy.signal.butter(2, 60.0, "highpass", fs=FS, output="sos"), y)
            _recordings.append((os.path.basename(path).rsplit(".", 1)[0], y / np.max(np.abs(y))))
        if not _recordings:
            raise SystemExit("no recorded speech found: apt-get install codec2-examples alsa-utils")
    return _recordings


def recorded_clip(rng, seconds):
    """Dry clip of recorded utterances (excerpts of at most 3.5 s) separated by pauses."""
    n = int(seconds * FS)
    out = np.zeros(n)
    pool = recordings()
    pos = int(rng.uniform(0.05, 0.4) * FS)
    names = []
    while pos < n - FS // 4:
        name, s = pool[int(rng.integers(len(pool)))]
        take = min(len(s), int(rng.uniform(1.5, 3.5) * FS))
        first = int(rng.integers(0, len(s) - take + 1))
        s = s[first:first + take]
        active = np.flatnonzero(np.abs(s) > 1e-2)
        if len(active) == 0:
            continue
        s = s[active[0]:active[-1] + 1] * rng.uniform(0.5, 1.0)
        m = min(len(s), n - pos)
        out[pos:pos + m] += s[:m]
        names.append(name)
        pos += m + int(rng.uniform(0.15, 0.9) * FS)
    return out, ("recorded", "+".join(sorted(set(names))))


# ---------------------------------------------------------------- rooms
BAND_CENTRES = 125.0 * 2.0 ** np.arange(8)      # 125 Hz .. 16 kHz


def band_decay_times(rng, t60):
    """T60 per octave band: t60 at 1 kHz, longer below, shorter above."""
    tilt = rng.uniform(0.0, 0.35)
    t = t60 * (BAND_CENTRES / 1000.0) ** (-tilt)
    t[BAND_CENTRES > 4000] *= rng.uniform(0.6, 1.0)
    t *= rng.uniform(0.92, 1.08, size=t.shape)
    t[3] = t60
    return np.clip(t, 0.05, 4.0)


def decaying_noise(rng, length, band_t60, start):
    """Gaussian noise whose octave bands decay exponentially from sample `start`
    (energy -60 dB after each band's T60); smooth log-frequency crossovers."""
    noise = rng.standard_normal(length)
    spec = np.fft.rfft(noise)
    freq = np.fft.rfftfreq(length, 1.0 / FS)
    logf = np.log2(np.maximum(freq, 1.0) / BAND_CENTRES[0])
    t = np.maximum(np.arange(length) - start, 0) / FS
    out = np.zeros(length)
    for b in range(len(BAND_CENTRES)):
        # triangular weights in log2 frequency: neighbours sum to one
        w = np.clip(1.0 - np.abs(logf - b), 0.0, 1.0)
        if b == 0:
            w[logf < 0] = 1.0
        if b == len(BAND_CENTRES) - 1:
            w[logf > b] = 1.0
        band = np.fft.irfft(spec * w, length)
        out += band * np.exp(-6.9078 * t / band_t60[b])
    out[:start] = 0.0
    return out


def noise_room(rng, t60):
    """Direct impulse, a few discrete early reflections and a noise tail."""
    length = int(min(1.3 * t60 + 0.15, 3.5) * FS)
    d = int(rng.integers(0, int(0.004 * FS)))
    h = np.zeros(length)
    h[d] = 1.0
    pre = d + int(rng.uniform(0.001, 0.012) * FS)
    tail = decaying_noise(rng, length, band_decay_times(rng, t60), pre)
    ramp = 1.0 - np.exp(-np.maximum(np.arange(length) - pre, 0) / (rng.uniform(0.002, 0.02) * FS))
    tail *= ramp
    for _ in range(int(rng.integers(0, 7))):
        at = d + int(rng.uniform(0.0008, 0.035) * FS)
        if at < length:
            h[at] += rng.choice([-1, 1]) * rng.uniform(0.1, 0.6)
    # direct-to-reverberant ratio: direct energy 1 against everything after it
    target = 10.0 ** (-rng.uniform(-8.0, 14.0) / 10.0)
    reflections = np.sum(h[d + 1:] ** 2)
    h += tail * np.sqrt(max(target - reflections, 0.05 * target) / max(np.sum(tail ** 2), 1e-12))
    return h, d


def image_source_room(rng, t60):
    """Shoebox room: image sources up to 80 ms (absorption from Sabine's formula for
    the wanted T60), then a stochastic tail continuing the energy decay."""
    while True:
        dims = np.array([rng.uniform(3.0, 16.0), rng.uniform(3.0, 12.0), rng.uniform(2.4, 5.0)])
        volume = np.prod(dims)
        surface = 2 * (dims[0] * dims[1] + dims[0] * dims[2] + dims[1] * dims[2])
        alpha = 0.161 * volume / (surface * t60)
        if alpha < 0.9:
            break
    beta = np.sqrt(1.0 - alpha)
    src = rng.uniform(0.5, dims - 0.5)
    mic = rng.uniform(0.5, dims - 0.5)
    if rng.random() < 0.5:  # often a talker near the microphone
        mic = np.clip(src + rng.normal(0, 1.0, 3), 0.5, dims - 0.5)
    t_is = 0.08
    reach = SPEED_OF_SOUND * t_is
    axes = []
    for a in range(3):
        n = int(np.ceil(reach / (2 * dims[a]))) + 1
        m = np.arange(-n, n + 1)
        pos, refl = [], []
        for q in (0, 1):
            pos.append((1 - 2 * q) * src[a] + 2 * m * dims[a] - mic[a])
            refl.append(np.abs(m - q) + np.abs(m))
        axes.append((np.concatenate(pos), np.concatenate(refl)))
    px, rx = axes[0]
    py, ry = axes[1]
    pz, rz = axes[2]
    dist = np.sqrt(px[:, None, None] ** 2 + py[None, :, None] ** 2 + pz[None, None, :] ** 2)
    order = rx[:, None, None] + ry[None, :, None] + rz[None, None, :]
    dist = dist.ravel()
    order = order.ravel()
    keep = dist <= reach
    dist, order = dist[keep], order[keep]
    dist = np.maximum(dist, 0.05)
    delay = np.round(dist / SPEED_OF_SOUND * FS).astype(int)
    amp = beta ** order / dist
    d0 = delay.min()
    length = int(min(1.3 * t60 + 0.15, 3.5) * FS)
    # shift so that the direct path sits at a small delay
    shift = d0 - int(rng.integers(0, int(0.004 * FS)))
    delay -= shift
    direct = delay.min()
    h = np.zeros(length)
    np.add.at(h, delay[delay < length], amp[delay < length])
    h /= h[direct]
    # stochastic tail from t_is on, level matched to the last 20 ms of images
    start = direct + int((t_is - (dist.min() / SPEED_OF_SOUND)) * FS)
    start = max(start, direct + int(0.02 * FS))
    win = h[max(direct + 1, start - int(0.02 * FS)):start]
    density = np.mean(win ** 2) if len(win) else 0.0
    tail = decaying_noise(rng, length, band_decay_times(rng, t60), start)
    h[start:] = 0.0
    h += tail * np.sqrt(density)
    return h, direct


def make_room(rng, t60):
    if rng.random() < 0.5:
        return noise_room(rng, t60)
    return image_source_room(rng, t60)


# ---------------------------------------------------------------- clips
def render(rng, dry, t60, early_seconds=EARLY_SECONDS, floor_range=(40.0, 85.0), mic=0.5):
    """Reverberant input, early target and metadata for one dry clip.  With
    probability `mic` a microphone response colours both (it sits after the room);
    the noise floor of the input, `floor_range` dB below its level, is not in the target."""
    h, direct = make_room(rng, t60)
    early = h[:direct + int(early_seconds * FS)]
    y = scipy.signal.fftconvolve(dry, h)[:len(dry)]
    e = scipy.signal.fftconvolve(dry, early)[:len(dry)]
    if rng.random() < mic:
        sos = microphone(rng, strength=0.6)
        y, e = apply_sos(sos, y), apply_sos(sos, e)
    active = np.abs(y) > 1e-4 * np.max(np.abs(y))
    rms = np.sqrt(np.mean(y[active] ** 2))
    level_db = rng.uniform(-42.0, -16.0)
    g = 10.0 ** (level_db / 20.0) / max(rms, 1e-12)
    y *= g
    e *= g
    floor_db = level_db - rng.uniform(*floor_range)
    kind = str(rng.choice(["white", "white", "pink", "brown"]))
    y = y + colour_noise(rng, len(y), kind) * 10.0 ** (floor_db / 20.0)
    peak = np.max(np.abs(y))
    if peak > 0.95:
        y *= 0.95 / peak
        e *= 0.95 / peak
    return y.astype(np.float32), e.astype(np.float32), dict(t60=float(t60), level_db=float(level_db))


def clip_features(y, e):
    """Network input |Y| and early-target magnitudes |E| [T, F] (float32),
    plus the full-band magnitude sum of each input frame."""
    sy = features.spectra(y)
    se = features.spectra(e)
    scale = np.float32(features.FRAME / 2)
    my = np.abs(sy).astype(np.float32)
    me = np.abs(se).astype(np.float32)
    return my[:, :FREQUENCY_SIZE] * scale, me[:, :FREQUENCY_SIZE] * scale, my.sum(axis=1)


def voices_for(split):
    if split == "test":
        v = [("espeak", (lang, var)) for lang in ESPEAK_TEST_LANGUAGES for var in ESPEAK_TEST_VARIANTS]
        v += [("flite", n) for n in FLITE_TEST] * 6 + [("festival", n) for n in FESTIVAL_TEST] * 6
    else:
        v = [("espeak", (lang, var)) for lang in ESPEAK_TRAIN_LANGUAGES for var in ESPEAK_TRAIN_VARIANTS]
        # give the more natural synthesisers a fair share of clips
        v += [("flite", n) for n in FLITE_TRAIN] * 80 + [("festival", n) for n in FESTIVAL_TRAIN] * 120
    return v


def make_clip(args):
    split, seed, index, seconds = args
    rng = np.random.default_rng([seed, {"train": 0, "valid": 1, "test": 2}[split], index])
    workdir = tempfile.mkdtemp(prefix="voice-")
    try:
        dry, voice = speech_clip(rng, voices_for(split), seconds, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    t60 = rng.uniform(0.4, 2.0) if split == "test" else np.exp(rng.uniform(np.log(0.2), np.log(2.5)))
    coloured = rng.random() < 0.7
    if coloured:
        dry = recording_chain(rng, dry)
    y, e, meta = render(rng, dry, t60)
    meta.update(voice="%s:%s" % (voice[0], voice[1] if isinstance(voice[1], str) else "+".join(voice[1])),
                index=index, coloured=bool(coloured))
    return split, y, e, meta


def make_heldout_clip(args):
    """One held-out item: every third item real recorded speech, the others the
    held-out synthetic voices (half of them through a recording chain); T60
    stratified over 0.3-2 s, both room models, a faint floor."""
    seed, index, seconds, count = args
    rng = np.random.default_rng([seed, 3, index])
    recorded = index % 3 == 2
    if recorded:
        dry, voice = recorded_clip(rng, seconds)
        coloured = False
    else:
        workdir = tempfile.mkdtemp(prefix="voice-")
        try:
            dry, voice = speech_clip(rng, voices_for("test"), seconds, workdir)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
        coloured = rng.random() < 0.5
        if coloured:
            dry = recording_chain(rng, dry)
    t60 = 0.3 + 1.7 * (index % count + rng.random()) / count
    y, e, meta = render(rng, dry, t60, floor_range=(50.0, 85.0))
    meta.update(voice="%s:%s" % (voice[0], voice[1] if isinstance(voice[1], str) else "+".join(voice[1])),
                index=index, recorded=bool(recorded), coloured=bool(coloured))
    return y, e, meta


def write_shard(path, clips):
    ys, es, sums, t60 = [], [], [], []
    for _, y, e, meta in clips:
        my, me, s = clip_features(y, e)
        ys.append(my.astype(np.float16))
        es.append(me.astype(np.float16))
        sums.append(s.astype(np.float32))
        t60.append(meta["t60"])
    np.savez(path, input=np.stack(ys), early=np.stack(es), levelsum=np.stack(sums),
             t60=np.array(t60, np.float32))


def write_heldout(out, seed, count, seconds, first=0, workers=4):
    """The held-out set as 32-bit float wav files and clips.json."""
    os.makedirs(out, exist_ok=True)
    jobs = [(seed, first + i, seconds, count) for i in range(count)]
    listing = []
    with Pool(workers) as pool:
        for y, e, meta in pool.map(make_heldout_clip, jobs, chunksize=1):
            name = "item%03d" % meta["index"]
            soundfile.write(os.path.join(out, name + "-reverberant.wav"), y, FS, subtype="FLOAT")
            soundfile.write(os.path.join(out, name + "-early.wav"), e, FS, subtype="FLOAT")
            meta["name"] = name
            listing.append(meta)
    with open(os.path.join(out, "clips.json"), "w") as f:
        json.dump(listing, f, indent=1)


def write_ci_set(out, seed, count, seconds):
    """A few short held-out items for the C++ acceptance test (indices after those
    of the held-out set, so none is in it): 16-bit wav files (input and early
    target scaled together to a peak of -1 dBFS), clips.json and clips.csv
    (name, true T60)."""
    os.makedirs(out, exist_ok=True)
    listing = []
    for i in range(count):
        y, e, meta = make_heldout_clip((seed, 1000 + i, seconds, count))
        g = 10 ** (-1 / 20) / max(np.max(np.abs(y)), np.max(np.abs(e)))
        name = "clip%d" % i
        soundfile.write(os.path.join(out, name + "-reverberant.wav"), y * g, FS, subtype="PCM_16")
        soundfile.write(os.path.join(out, name + "-early.wav"), e * g, FS, subtype="PCM_16")
        meta.update(name=name, level_db=float(meta["level_db"] + 20 * np.log10(g)))
        listing.append(meta)
    with open(os.path.join(out, "clips.json"), "w") as f:
        json.dump(listing, f, indent=1)
    with open(os.path.join(out, "clips.csv"), "w") as f:
        f.write("name,t60\n")
        for meta in listing:
            f.write("%s,%.4f\n" % (meta["name"], meta["t60"]))
    write_feature_check(out)


def write_feature_check(out, frames=64):
    """The network input of a stereo signal (left clip0, right half of clip1, as the
    files hold them) as features.py computes it, for the C++ comparison with what
    the engine pushes: int32 frame count, F, then the frames as float32."""
    left, _ = soundfile.read(os.path.join(out, "clip0-reverberant.wav"), dtype="float32")
    right, _ = soundfile.read(os.path.join(out, "clip1-reverberant.wav"), dtype="float32")
    n = min(len(left), len(right))
    net_in = features.network_input(features.mid_side(left[:n], right[:n] * np.float32(0.5)),
                                    FREQUENCY_SIZE, count=frames)
    with open(os.path.join(out, "features-check.bin"), "wb") as f:
        f.write(np.array([frames, FREQUENCY_SIZE], "<i4").tobytes())
        f.write(np.ascontiguousarray(net_in, "<f4").tobytes())


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--out", help="folder of the training and validation shards")
    p.add_argument("--train", type=int, default=5000)
    p.add_argument("--valid", type=int, default=150)
    p.add_argument("--test", type=int, default=40)
    p.add_argument("--seconds", type=float, default=4.0)
    p.add_argument("--test-seconds", type=float, default=6.0)
    p.add_argument("--seed", type=int, default=8)
    p.add_argument("--workers", type=int, default=6)
    p.add_argument("--shard", type=int, default=250)
    p.add_argument("--ci-out", help="only write the small held-out set for the C++ test here")
    p.add_argument("--ci-clips", type=int, default=10)
    p.add_argument("--ci-seconds", type=float, default=4.0)
    p.add_argument("--heldout", help="only write the held-out evaluation set here")
    p.add_argument("--heldout-items", type=int, default=160)
    p.add_argument("--heldout-seconds", type=float, default=4.0)
    a = p.parse_args(argv)
    if a.heldout:
        write_heldout(a.heldout, a.seed, a.heldout_items, a.heldout_seconds, workers=a.workers)
        return 0
    if a.ci_out:
        write_ci_set(a.ci_out, a.seed, a.ci_clips, a.ci_seconds)
        return 0
    if not a.out:
        p.error("--out, --heldout or --ci-out is needed")
    os.makedirs(a.out, exist_ok=True)
    with Pool(a.workers) as pool:
        for split, count in (("valid", a.valid), ("train", a.train)):
            for first in range(0, count, a.shard):
                jobs = [(split, a.seed, i, a.seconds) for i in range(first, min(count, first + a.shard))]
                clips = pool.map(make_clip, jobs, chunksize=4)
                path = os.path.join(a.out, "%s-%03d.npz" % (split, first // a.shard))
                write_shard(path, clips)
                print("wrote", path, flush=True)
        test_dir = os.path.join(a.out, "test")
        os.makedirs(test_dir, exist_ok=True)
        jobs = [("test", a.seed, i, a.test_seconds) for i in range(a.test)]
        listing = []
        for _, y, e, meta in pool.map(make_clip, jobs, chunksize=1):
            name = "clip%02d" % meta["index"]
            soundfile.write(os.path.join(test_dir, name + "-reverberant.wav"), y, FS, subtype="FLOAT")
            soundfile.write(os.path.join(test_dir, name + "-early.wav"), e, FS, subtype="FLOAT")
            meta["name"] = name
            listing.append(meta)
        with open(os.path.join(test_dir, "clips.json"), "w") as f:
            json.dump(listing, f, indent=1)
        print("wrote", test_dir, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
