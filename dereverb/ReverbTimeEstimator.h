#pragma once

#include <vector>

#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"

namespace morvane::audio
{

class ProcessorParameter;

/** Estimates the reverb time of a stream of magnitude spectra.

    Each frame's power in the 1–10 kHz band goes into a short ring of H
    frames (H spans two times `resolution`). The per-frame mean power of its
    newest half is compared with that of its older half: when the level falls
    and the spectral shape stays, the amplitude ratio g of the two halves
    gives a decay rate, whose time to −60 dB is one vote in a histogram of
    0.1 s bins. The estimate is the vote-weighted mean over the bins holding
    at least 20 % of the largest bin.

    Both halves are compared as per-frame means, because the newer half holds
    one frame more than the older one (the frame between them belongs to
    neither); comparing their sums would read long decays as even longer.
    The running band sums are kept in double precision, clamped at zero and
    rebuilt exactly from the ring once per turn of it, so a loud passage can
    leave no residue that swamps a quiet decay after it. Non-finite
    magnitudes count as zero power, so no state ever becomes non-finite.

    Threads: setFormat on the message thread (under the owner's processLock);
    reset and process on the audio thread or under the owner's lock. The
    object itself takes no lock. */
class ReverbTimeEstimator
{
public:
    ReverbTimeEstimator() = default;
    virtual ~ReverbTimeEstimator();

    /** Sets the estimator up for frames of `spectrumBins` bins, `hopSize`
        samples apart, of the channels and sample rate of `format`, then
        resets it. H = 2 × rint(resolution × rate / hopSize); the band mask
        is 1 on bins rint(2000 × (bins − 1) / rate) up to, not including,
        rint(20000 × (bins − 1) / rate), both limited to the bin count.
        A format without channels or rate, or bins or hop below 1, leaves the
        estimator unusable: process then does nothing but report 0.1 s.
        Message thread. Allocates: the ring, the sums and the scratch rows. */
    void setFormat(AudioFormat const& format, int spectrumBins, int hopSize);

    /** Empties the ring, the band sums and the histogram; the next estimate
        is 0.1 s. Before the first usable setFormat it does nothing. Audio or
        message thread. Allocates nothing (the ring keeps its stores). */
    void reset();

    /** One estimator step on one frame's magnitudes (channels × bins, as set
        up; a frame of another shape is ignored and the current estimate is
        returned). Returns the estimate in seconds, limited to 0.1 .. 12.
        Audio thread. Allocates nothing, takes no lock. */
    float process(Signal32 const& magnitude);

    /** One estimator step that also stores the estimate in `reverbTime`
        (through setFromFloatValue: clamped to its range, stored atomically,
        its changed flag set; no listener is told). Returns the estimate.
        Audio thread. Allocates nothing, takes no lock. */
    float process(Signal32 const& magnitude, ProcessorParameter& reverbTime);

    /** The latest estimate in seconds (0.1 after reset). Any thread that
        holds the owner's lock. */
    [[nodiscard]] float getEstimate() const noexcept { return estimate; }
    /** H, frames in the ring (0 before a usable setFormat). */
    [[nodiscard]] int getHistoryLength() const noexcept { return historyLength; }
    /** Bins per spectrum as set up. */
    [[nodiscard]] int getSpectrumBins() const noexcept { return spectrumBins; }
    /** First bin of the 1–10 kHz band. */
    [[nodiscard]] int getBandStart() const noexcept { return bandStart; }
    /** One past the last bin of the 1–10 kHz band. */
    [[nodiscard]] int getBandEnd() const noexcept { return bandEnd; }
    /** The vote histogram, `histogramSize` bins of `resolution` seconds. */
    [[nodiscard]] std::vector<float> const& getHistogram() const noexcept { return histogram; }
    /** Total band power of the newer half of the ring (per channel and bin
        summed over its frames), for diagnostics. */
    [[nodiscard]] double getNewerBandEnergy() const noexcept;
    /** Total band power of the older half of the ring, for diagnostics. */
    [[nodiscard]] double getOlderBandEnergy() const noexcept;

private:
    [[nodiscard]] bool isUsable() const noexcept;
    /** Recomputes both sums from the ring, the newest frame being at `newest`. */
    void rebuildSums(int newest);
    [[nodiscard]] float histogramEstimate() const noexcept;

    AudioFormat format;
    int spectrumBins = 0;
    int hopSize = 0;
    float maxReverbTime = 12.0f;
    /** Seconds per histogram bin, and the spacing of the compared halves. */
    float resolution = 0.1f;
    int histogramSize = 120;
    int historyLength = 0;
    /** Ring of H band-limited power spectra (channels × bins). */
    std::vector<Signal32> history;
    int historyIndex = 0;
    /** Running sums of the older and newer halves, channel-major. */
    std::vector<double> olderSum;
    std::vector<double> newerSum;
    /** 1.0 on the bins of the 1–10 kHz band, 0 elsewhere (channels × bins). */
    Signal32 bandMask;
    std::vector<float> histogram;

    int numChannels = 0;
    int bandStart = 0;
    int bandEnd = 0;
    float estimate = 0.1f;
    /** Log per-frame mean powers of the two halves, channel-major scratch. */
    std::vector<float> newerLog;
    std::vector<float> olderLog;
};

} // namespace morvane::audio
