"""Short-time spectra exactly as the dereverberation engine frames them.

At 44.1/48 kHz the engine cuts frames of N = 2048 samples every hop = 512
samples, multiplies them by its analysis window (a half-sample-shifted Hann
window of N samples times 2/N, in single precision) and takes the unscaled
real transform.  In Voice mode the network input is the channel average of the
magnitudes times N/2, which undoes the 2/N: the magnitude of an unscaled
Hann-windowed transform.  The first frame of a stream is preceded by three
priming frames, which equal frames starting 3, 2 and 1 hops before the
stream with zeros in front of it.
"""

import numpy as np

FRAME = 2048
HOP = 512
OVERLAP = FRAME // HOP
BINS = FRAME // 2 + 1
SAMPLE_RATE = 48000


def hann(n):
    """Half-sample-shifted Hann window, computed in double and stored as float32."""
    i = np.arange(n, dtype=np.float64)
    return (0.5 - 0.5 * np.cos(2.0 * np.pi * (i + 0.5) / n)).astype(np.float32)


def analysis_window(n=FRAME):
    """The engine's analysis window: Hann(n) times 2/n, both in float32."""
    return (hann(n) * np.float32(2.0 / n)).astype(np.float32)


def frame_count(samples, n=FRAME, hop=HOP):
    """Frames the engine has cut (priming frames included) once `samples`
    samples have arrived: a frame is cut when more than n samples are queued."""
    real = 0 if samples <= n else (samples - n - 1) // hop + 1
    return real + (n // hop - 1 if real > 0 else 0)


def frames(x, n=FRAME, hop=HOP, count=None):
    """Frames of a 1-D signal in engine order, priming frames first:
    frame j starts at sample (j - (n/hop - 1)) * hop, zeros outside the signal.
    Returns float32 [count, n]; count defaults to enough frames to cover x."""
    x = np.asarray(x, dtype=np.float32)
    lead = (n // hop - 1) * hop
    if count is None:
        count = (len(x) + lead + hop - 1) // hop
    padded = np.zeros(max(lead + count * hop + n, lead + len(x)), dtype=np.float32)
    padded[lead:lead + len(x)] = x
    idx = np.arange(count)[:, None] * hop + np.arange(n)[None, :]
    return padded[idx]


def spectra(x, n=FRAME, hop=HOP, count=None):
    """Complex spectra [count, n/2+1] of the windowed frames (complex64),
    as the engine's spectral core receives them (window includes 2/n)."""
    f = frames(x, n, hop, count) * analysis_window(n)[None, :]
    return np.fft.rfft(f.astype(np.float64), axis=1).astype(np.complex64)


def network_input(channels, frequency_size, n=FRAME, hop=HOP, count=None):
    """The [count, frequency_size] tensor the engine pushes into the network,
    one row per frame: channel average of |spectrum| times n/2, zero above
    the transform's bins.  `channels` is [C, samples] (already mid/side for
    stereo) or a 1-D mono signal."""
    channels = np.atleast_2d(np.asarray(channels, dtype=np.float32))
    total = None
    for ch in channels:
        m = np.abs(spectra(ch, n, hop, count)).astype(np.float32)
        total = m if total is None else total + m
    s = total * np.float32(n / (2.0 * channels.shape[0]))
    bins = n // 2 + 1
    out = np.zeros((s.shape[0], frequency_size), dtype=np.float32)
    k = min(frequency_size, bins)
    out[:, :k] = s[:, :k]
    return out


def mid_side(left, right):
    """The engine's stereo matrix: mid = s (L + R), side = s (L - R), s = sqrt(1/2) in float32."""
    s = np.float32(0.70710677)
    left = np.asarray(left, dtype=np.float32)
    right = np.asarray(right, dtype=np.float32)
    return np.stack([s * (left + right), s * (left - right)])
