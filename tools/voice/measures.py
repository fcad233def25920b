"""The standard dereverberation measures, against the early target (the dry
speech through the direct path and the first 50 ms of the room response).

All take aligned mono signals at 48 kHz: the reference (early target) e, the
reverberant input y, and a signal x to judge (an output, the input or the
target itself).

  si_sdr              scale-invariant SDR of the waveform (dB)
  cepstral_distance   order 24, cepstral mean normalisation, per frame clipped
                      to [0, 10] dB, at 16 kHz (25 ms Hann frames, 10 ms hop)
  fw_seg_snr          frequency-weighted segmental SNR, 25 critical bands,
                      weights = band energy^0.2, per frame clipped to
                      [-10, 35] dB, at 16 kHz (30 ms Hann frames, 7.5 ms hop)
  lsd                 log-spectral distance with the engine's framing
                      (N 2048, hop 512, bins 1 .. 511)
  srmr                speech-to-reverberation modulation energy ratio (no
                      reference): 23 gammatone bands 125 Hz - 8 kHz, Hilbert
                      envelopes, 8 modulation bands 4 - 128 Hz (Q 2), 256 ms
                      frames; ratio of the energy of modulation bands 1-4 to
                      5-8 (dB)
  level / gaps        speech-frame level change and gap-energy reduction
                      against the input, with the engine's framing
  isolated peaks      per second: cells (engine framing, bins 1 .. 511) above
                      all 8 neighbours and 10 dB above the same bin two hops
                      before and after, within 60 dB of the input's loudest cell

Frames: the reference has no noise floor and is exactly silent in pauses, so
the cepstral distance, FWSegSNR and LSD are taken over the frames where the
early target is within 50 dB of its loudest frame, the speech-frame level
over the frames within 30 dB ("speech frames"); gaps are the frames where the
early target is more than 50 dB below its loudest frame while the input is
within 60 dB of its own loudest.
"""

import os
import sys

import numpy as np
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import features  # noqa: E402

FS = 48000
BAND = slice(1, 512)


def to16k(x):
    return scipy.signal.resample_poly(np.asarray(x, np.float64), 1, 3)


def si_sdr(x, e):
    s = np.asarray(e, np.float64)
    x = np.asarray(x, np.float64)
    alpha = np.dot(x, s) / max(np.dot(s, s), 1e-30)
    t = alpha * s
    return float(10 * np.log10(max(np.dot(t, t), 1e-30) / max(np.dot(t - x, t - x), 1e-30)))


def _frames(x, length, hop):
    count = 1 + max(len(x) - length, 0) // hop
    idx = np.arange(count)[:, None] * hop + np.arange(length)[None, :]
    return x[idx]


def _active_frames(e_frames, below_db):
    energy = np.sum(e_frames ** 2, axis=1)
    return energy > np.max(energy) * 10 ** (-below_db / 10)


def cepstral_distance(x, e, order=24):
    """Mean over the reference's active frames (16 kHz, 25 ms frames, 10 ms hop)."""
    x16, e16 = to16k(x), to16k(e)
    length, hop = 400, 160
    win = np.hanning(length)
    fx, fe = _frames(x16, length, hop), _frames(e16, length, hop)
    keep = _active_frames(fe, 50.0)

    def cepstra(f):
        power = np.abs(np.fft.rfft(f * win, 512, axis=1)) ** 2
        c = np.fft.irfft(np.log(np.maximum(power, 1e-20)), 512, axis=1)[:, :order + 1]
        c = c[keep]
        return c - c.mean(axis=0, keepdims=True)

    d = (cepstra(fx) - cepstra(fe)) ** 2
    cd = 10 / np.log(10) * np.sqrt(2 * np.sum(d[:, 1:], axis=1) + d[:, 0])
    return float(np.mean(np.clip(cd, 0.0, 10.0)))


_CENTRES = np.array([50.0, 120, 190, 260, 330, 400, 470, 540, 617.372, 703.378, 798.717, 904.128, 1020.38,
                     1148.30, 1288.72, 1442.54, 1610.70, 1794.16, 1993.93, 2211.08, 2446.71, 2701.97, 2978.04,
                     3276.17, 3597.63])
_WIDTHS = np.array([70.0, 70, 70, 70, 70, 70, 70, 77.3724, 86.0056, 95.3398, 105.411, 116.256, 127.914, 140.423,
                    153.823, 168.154, 183.457, 199.776, 217.153, 235.631, 255.255, 276.072, 298.126, 321.465,
                    346.136])


def _critical_filters(half, top):
    j = np.arange(half)
    filters = []
    for c, w in zip(_CENTRES, _WIDTHS):
        f0 = c / top * half
        bw = w / top * half
        g = np.exp(-11 * (j - np.floor(f0)) ** 2 / bw ** 2 + np.log(_WIDTHS[0]) - np.log(w))
        filters.append(g * (g > np.exp(-30 / 2.303)))
    return np.array(filters)


def fw_seg_snr(x, e):
    """Mean over the reference's active frames (16 kHz, 30 ms frames, hop a quarter)."""
    x16, e16 = to16k(x), to16k(e)
    length = 480
    hop = length // 4
    nfft = 1024
    half = nfft // 2
    win = np.hanning(length)
    fx, fe = _frames(x16, length, hop), _frames(e16, length, hop)
    keep = _active_frames(fe, 50.0)
    filt = _critical_filters(half, 8000.0)
    se = np.abs(np.fft.rfft(fe[keep] * win, nfft, axis=1))[:, :half]
    sx = np.abs(np.fft.rfft(fx[keep] * win, nfft, axis=1))[:, :half]
    se /= np.maximum(se.sum(axis=1, keepdims=True), 1e-30)
    sx /= np.maximum(sx.sum(axis=1, keepdims=True), 1e-30)
    ee, ex = se @ filt.T, sx @ filt.T
    weights = np.maximum(ee, 1e-30) ** 0.2
    snr = 10 * np.log10(np.maximum(ee ** 2, 1e-30) / np.maximum((ee - ex) ** 2, 1e-30))
    snr = np.clip(snr, -10.0, 35.0)
    return float(np.mean(np.sum(weights * snr, axis=1) / np.sum(weights, axis=1)))


def spectrogram(x, count):
    """|STFT| over bins 1 .. 511 with the engine's framing (float64)."""
    return np.abs(features.spectra(x, count=count))[:, BAND].astype(np.float64)


def lsd(X, E):
    floor = 1e-8 * np.max(E ** 2)
    energy = np.sum(E ** 2, axis=1)
    keep = energy > 1e-5 * np.max(energy)
    d = 10 * np.log10(X ** 2 + floor) - 10 * np.log10(E ** 2 + floor)
    return float(np.mean(np.sqrt(np.mean(d ** 2, axis=1))[keep]))


def level_and_gaps(X, Y, E):
    """(speech-frame level of X against the input, dB; gap-energy reduction of X, dB)."""
    ey, ee, ex = (np.sum(A ** 2, axis=1) for A in (Y, E, X))
    speech = ee > np.max(ee) * 1e-3
    gaps = (ee < np.max(ee) * 1e-5) & (ey > np.max(ey) * 1e-6)
    level = 10 * np.log10(max(np.sum(ex[speech]), 1e-30) / max(np.sum(ey[speech]), 1e-30))
    if not np.any(gaps):
        return float(level), float("nan")
    reduction = 10 * np.log10(max(np.sum(ey[gaps]), 1e-30) / max(np.sum(ex[gaps]), 1e-30))
    return float(level), float(reduction)


def isolated_peaks(X, Y, seconds):
    """Isolated spectral peaks per second (musical-noise-like cells): local maxima
    of their 3 x 3 neighbourhood standing 10 dB above the same bin two hops
    before and after (a frame's energy reaches its neighbours one hop away
    through the 75 % overlap), within 60 dB of the input's loudest cell."""
    p = X ** 2
    t, f = p.shape
    padded = np.pad(p, 2, mode="constant")
    neighbours = np.zeros_like(p)
    for dt in range(-1, 2):
        for df in range(-1, 2):
            if dt or df:
                neighbours = np.maximum(neighbours, padded[2 + dt:2 + dt + t, 2 + df:2 + df + f])
    far = np.maximum(padded[0:t, 2:2 + f], padded[4:4 + t, 2:2 + f])
    peaks = (p > neighbours) & (p > 10.0 * far) & (p > 1e-6 * np.max(Y ** 2))
    return float(np.count_nonzero(peaks) / seconds)


# ---------------------------------------------------------------- SRMR
def _erb_centres(count, low, high):
    ear_q, min_bw = 9.26449, 24.7
    lo, hi = np.log(low + ear_q * min_bw), np.log(high + ear_q * min_bw)
    return np.exp(np.linspace(lo, hi, count)) - ear_q * min_bw


_SRMR_BANKS = {}


def _srmr_filters(fs):
    if fs not in _SRMR_BANKS:
        acoustic = [scipy.signal.gammatone(fc, "iir", fs=fs) for fc in _erb_centres(23, 125.0, 7500.0)]
        centres = 4.0 * 2.0 ** (np.arange(8) * (5.0 / 7.0))           # 4 .. 128 Hz, log spaced
        modulation = []
        for fc in centres:
            bw = fc / 2.0
            modulation.append(scipy.signal.butter(1, [fc - bw / 2, fc + bw / 2], "bandpass", fs=400.0,
                                                  output="sos"))
        _SRMR_BANKS[fs] = (acoustic, modulation)
    return _SRMR_BANKS[fs]


def srmr(x):
    """Speech-to-reverberation modulation energy ratio (dB) of x (48 kHz)."""
    x16 = to16k(x)
    fs = 16000
    acoustic, modulation = _srmr_filters(fs)
    energies = np.zeros(8)
    for b, a in acoustic:
        band = scipy.signal.lfilter(b, a, x16)
        env = np.abs(scipy.signal.hilbert(band))
        env = scipy.signal.resample_poly(env, 1, 40)                  # 400 Hz envelope rate
        frame, hop = 102, 26                                           # 256 ms, 64 ms
        for k, sos in enumerate(modulation):
            m = scipy.signal.sosfilt(sos, env)
            fr = _frames(m, frame, hop)
            energies[k] += np.mean(np.sum((fr * np.hamming(frame)) ** 2, axis=1))
    return float(10 * np.log10(max(np.sum(energies[:4]), 1e-30) / max(np.sum(energies[4:]), 1e-30)))


# ---------------------------------------------------------------- all
def measure(x, y, e, with_srmr=True):
    """Every measure of x (a signal to judge) for one item."""
    x, y, e = (np.asarray(s, np.float32) for s in (x, y, e))
    count = (len(y) + 3 * features.HOP) // features.HOP
    X, Y, E = spectrogram(x, count), spectrogram(y, count), spectrogram(e, count)
    level, gaps = level_and_gaps(X, Y, E)
    result = dict(sisdr=si_sdr(x, e), cd=cepstral_distance(x, e), fwsegsnr=fw_seg_snr(x, e), lsd=lsd(X, E),
                  level=level, gap_reduction=gaps, peaks=isolated_peaks(X, Y, len(x) / FS))
    if with_srmr:
        result["srmr"] = srmr(x)
    return result
