"""The two classical single-channel dereverberation methods the Voice mode is
judged against, in numpy.

spectral_subtraction: late-reverberation spectral subtraction with the true
  T60 (statistical model of an exponentially decaying tail): the late power
  is the input's smoothed power 50 ms earlier times exp(-2 delta 50 ms),
  delta = 3 ln 10 / T60; gain sqrt(max(1 - late / power, floor^2)), floor
  -15 dB.  STFT 1024 / hop 256 at 48 kHz (Hann, 75 % overlap).

wpe: single-channel weighted prediction error: 10 taps after a delay of 3
  frames, 3 iterations, STFT 1536 / hop 384 at 48 kHz (32 ms / 8 ms, the
  usual 512 / 128 at 16 kHz), power floor 1e-10 of the input's mean power.
"""

import numpy as np
import scipy.signal

FS = 48000


def _stft(x, n, hop):
    _, _, z = scipy.signal.stft(x, FS, window="hann", nperseg=n, noverlap=n - hop, boundary="zeros",
                                padded=True)
    return z                                                   # [bins, frames]


def _istft(z, n, hop, length):
    _, x = scipy.signal.istft(z, FS, window="hann", nperseg=n, noverlap=n - hop, boundary=True)
    x = x[:length]
    return np.pad(x, (0, length - len(x))).astype(np.float32)


def spectral_subtraction(y, t60, late_seconds=0.050, floor_db=-15.0, n=1024, hop=256, smoothing=0.5):
    y = np.asarray(y, np.float64)
    z = _stft(y, n, hop)
    power = np.abs(z) ** 2
    smooth = np.empty_like(power)
    acc = power[:, 0]
    for t in range(power.shape[1]):
        acc = smoothing * acc + (1 - smoothing) * power[:, t]
        smooth[:, t] = acc
    shift = int(round(late_seconds * FS / hop))
    delta = 3 * np.log(10) / max(t60, 1e-3)
    late = np.zeros_like(power)
    late[:, shift:] = np.exp(-2 * delta * shift * hop / FS) * smooth[:, :-shift]
    floor = 10 ** (floor_db / 20)
    gain = np.sqrt(np.maximum(1 - late / np.maximum(power, 1e-30), floor ** 2))
    return _istft(z * gain, n, hop, len(y))


def wpe(y, taps=10, delay=3, iterations=3, n=1536, hop=384):
    y = np.asarray(y, np.float64)
    z = _stft(y, n, hop)                                       # [F, T]
    f, t = z.shape
    # delayed taps: tilde[f, t, k] = z[f, t - delay - k]
    tilde = np.zeros((f, t, taps), np.complex128)
    for k in range(taps):
        s = delay + k
        if s < t:
            tilde[:, s:, k] = z[:, :t - s]
    eps = 1e-10 * max(np.mean(np.abs(z) ** 2), 1e-30)
    x = z.copy()
    for _ in range(iterations):
        lam = np.maximum(np.abs(x) ** 2, eps)                  # [F, T]
        w = tilde / lam[:, :, None]
        r = np.einsum("ftk,ftl->fkl", w, tilde.conj())         # sum_t tilde tilde^H / lambda
        p = np.einsum("ftk,ft->fk", w, z.conj())
        r += 1e-9 * np.trace(r, axis1=1, axis2=2).real[:, None, None] / taps * np.eye(taps)
        g = np.linalg.solve(r, p[:, :, None])[:, :, 0]         # [F, K]
        x = z - np.einsum("fk,ftk->ft", g.conj(), tilde)
    return _istft(x, n, hop, len(y))
