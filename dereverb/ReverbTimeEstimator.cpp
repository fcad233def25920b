/*
 * Turns each magnitude frame into band-limited power, updates running sums over the newer and
 * older halves of a frame ring, and lets a falling level of steady spectral shape cast one vote
 * for a decay time. setFormat sizes all storage and must succeed before process does any work;
 * reset clears the contents but keeps the sizes. The sums, the ring and the write index depend on
 * each other, so process updates them in a fixed order and rebuilds the sums from the ring at the
 * end of each turn. The reported time is then read from the accumulated histogram, which keeps its
 * votes until reset or setFormat.
 */
#include "dereverb/ReverbTimeEstimator.h"

#include <algorithm>
#include <cmath>

#include "core/audio/ProcessorParameter.h"
#include "core/vo/VectorOperations.h"

namespace morvane::audio
{

namespace
{
// Floor of the band powers before the logarithm (−98 dB).
constexpr double powerFloor = 1.5848925e-10;
// Spectral-shape difference above which the two halves are not one decay.
constexpr float maxShapeDifference = 0.06f;
// −90 dB: frames at or below this level are silence and cast no vote.
constexpr float silenceLevel = 3.1622778e-05f;
constexpr float minimumEstimate = 0.1f;

// The processor's RMS level over channel-major rows: sqrt(C × Σ_c rms_c²).
float rmsLevel(float const* rows, int channels, int bins)
{
    // Two channels of RMS 0.5 give sqrt(2 × (0.25 + 0.25)) = 1, so the result grows with the
    // channel count and is not a plain average.
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        auto const rms = static_cast<double>(vo::calcRms(rows + static_cast<std::ptrdiff_t>(c) * bins, bins));
        sum += rms * rms;
    }
    return static_cast<float>(std::sqrt(static_cast<double>(channels) * sum));
}

// The same level of a signal's channels.
float rmsLevel(Signal32 const& signal)
{
    double sum = 0.0;
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        auto const rms = static_cast<double>(vo::calcRms(signal.getChannel(c), signal.getNumSamples()));
        sum += rms * rms;
    }
    return static_cast<float>(std::sqrt(static_cast<double>(signal.getNumChannels()) * sum));
}

// Log of the per-frame mean power, then divided by the RMS level of the rows.
void normalisedLogMean(std::vector<double> const& sums, double frames, std::vector<float>& out, int channels, int bins)
{
    // Bins outside the band hold zero power and so take the logarithm of the floor in both halves.
    // They still count towards the level that the rows are divided by.
    for (std::size_t k = 0; k < sums.size(); ++k)
        out[k] = static_cast<float>(std::log(std::max(sums[k] / frames, powerFloor)));
    float const level = rmsLevel(out.data(), channels, bins);
    if (level > 0.0f && std::isfinite(level))
        vo::constantMultiply(out.data(), 1.0f / level, out.data(), static_cast<int>(out.size()));
}

double total(std::vector<double> const& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum;
}
} // namespace

ReverbTimeEstimator::~ReverbTimeEstimator() = default;

void ReverbTimeEstimator::setFormat(AudioFormat const& newFormat, int bins, int hop)
{
    format = newFormat;
    spectrumBins = std::max(bins, 0);
    hopSize = std::max(hop, 0);
    numChannels = static_cast<int>(format.speakers.size());
    double const rate = format.sampleRate;

    // A zero length marks the estimator unusable, so both early returns below leave it in a state
    // that process refuses. The histogram is still given its full size.
    historyLength = 0;
    bandStart = bandEnd = 0;
    history.clear();
    olderSum.clear();
    newerSum.clear();
    newerLog.clear();
    olderLog.clear();
    bandMask = Signal32();
    histogram.assign(static_cast<std::size_t>(histogramSize), 0.0f);
    estimate = minimumEstimate;

    if (numChannels < 1 || !(rate > 0.0) || !std::isfinite(rate) || spectrumBins < 1 || hopSize < 1)
        return;

    // At 48000 Hz and a hop of 512, 0.1 s is 9.375 frames, rounded to 9, which makes a ring of 18.
    // A hop too long for one frame per half is refused.
    double const framesPerHalf = std::rint(static_cast<double>(resolution) * rate / static_cast<double>(hopSize));
    // A ring longer than ten seconds of frames means a nonsensical hop; such a format stays unusable.
    if (!(framesPerHalf >= 1.0) || framesPerHalf * static_cast<double>(hopSize) > 10.0 * rate)
        return;
    historyLength = 2 * static_cast<int>(framesPerHalf);

    // With 1025 bins at 48000 Hz, 1000 Hz gives 42.67 and so bin 43, and 10000 Hz gives bin 427.
    // At low rates the clamp to the bin count shortens the band or leaves it empty, and an empty
    // band casts no votes.
    auto bandLimit = [&](float frequency) {
        float const scaled = 2.0f * (frequency * static_cast<float>(spectrumBins - 1));
        double const bin = std::rint(static_cast<double>(scaled) / rate);
        return static_cast<int>(std::clamp(bin, 0.0, static_cast<double>(spectrumBins)));
    };
    bandStart = bandLimit(1000.0f);
    bandEnd = std::max(bandLimit(10000.0f), bandStart);

    bandMask = Signal32(numChannels, spectrumBins, 0.0f);
    for (int c = 0; c < numChannels; ++c)
        vo::setToValue(1.0f, bandMask.getChannel(c) + bandStart, bandEnd - bandStart);

    auto const cells = static_cast<std::size_t>(numChannels) * static_cast<std::size_t>(spectrumBins);
    history.reserve(static_cast<std::size_t>(historyLength));
    for (int i = 0; i < historyLength; ++i)
        history.emplace_back(numChannels, spectrumBins, 0.0f);
    olderSum.assign(cells, 0.0);
    newerSum.assign(cells, 0.0);
    newerLog.assign(cells, 0.0f);
    olderLog.assign(cells, 0.0f);
    // Runs last because it needs the ring and sums at their new size; it also sets the write index
    // back to 0.
    reset();
}

bool ReverbTimeEstimator::isUsable() const noexcept
{
    return historyLength >= 2 && numChannels >= 1 && spectrumBins >= 1;
}

void ReverbTimeEstimator::reset()
{
    // Set ahead of the usability check, so an unusable estimator also reports the minimum.
    estimate = minimumEstimate;
    if (!isUsable())
        return;
    std::fill(olderSum.begin(), olderSum.end(), 0.0);
    std::fill(newerSum.begin(), newerSum.end(), 0.0);
    std::fill(histogram.begin(), histogram.end(), 0.0f);
    for (auto& frame : history)
        frame.setToZero();
    historyIndex = 0;
}

void ReverbTimeEstimator::rebuildSums(int newest)
{
    // Ages 0 to half − 1 make up the newer half and half + 1 to the end the older, the same split
    // that the running update in process keeps.
    int const half = historyLength / 2;
    std::fill(olderSum.begin(), olderSum.end(), 0.0);
    std::fill(newerSum.begin(), newerSum.end(), 0.0);
    for (int age = 0; age < historyLength; ++age)
    {
        if (age == half)
            continue; // the frame between the halves belongs to neither
        auto& sums = age < half ? newerSum : olderSum;
        Signal32 const& frame = history[static_cast<std::size_t>((newest - age + historyLength) % historyLength)];
        for (int c = 0; c < numChannels; ++c)
        {
            float const* row = frame.getChannel(c);
            double* sum = sums.data() + static_cast<std::ptrdiff_t>(c) * spectrumBins;
            for (int k = 0; k < spectrumBins; ++k)
                sum[k] += static_cast<double>(row[k]);
        }
    }
}

float ReverbTimeEstimator::histogramEstimate() const noexcept
{
    // The comparison with the threshold is strict, so an empty histogram selects no bin and yields
    // the minimum. Votes of 0.2 in bin 10 and 0.1 in bin 20 both pass the threshold of 0.04 and
    // give 0.4 / 0.3 = 1.33 s.
    float const largest = *std::max_element(histogram.begin(), histogram.end());
    float const threshold = 0.2f * largest;
    float s0 = 0.0f;
    float s1 = 0.0f;
    for (int b = 0; b < histogramSize; ++b)
    {
        float const value = histogram[static_cast<std::size_t>(b)];
        if (value > threshold)
        {
            s0 += value;
            s1 += static_cast<float>(b) * value * resolution;
        }
    }
    float const seconds = s0 > 0.0f ? s1 / s0 : minimumEstimate;
    return std::max(std::min(seconds, maxReverbTime), minimumEstimate);
}

float ReverbTimeEstimator::process(Signal32 const& magnitude)
{
    if (!isUsable() || magnitude.getNumChannels() != numChannels || magnitude.getNumSamples() != spectrumBins)
        return estimate;

    int const length = historyLength;
    int const half = length / 2;
    int const i = historyIndex;

    // The older half gains the frame that leaves the newer half's far side and loses the oldest.
    Signal32 const& joiningOlder = history[static_cast<std::size_t>((i + half - 1) % length)];
    Signal32& slot = history[static_cast<std::size_t>(i)];
    // With a ring of 18 and i = 0, slot 9 now has age 9 and leaves the newer half to become the
    // middle frame, while slot 8 reaches age 10 and joins the older half.
    Signal32 const& leavingNewer = history[static_cast<std::size_t>((half + i) % length)];
    slot.ensureUnique();
    for (int c = 0; c < numChannels; ++c)
    {
        auto const offset = static_cast<std::ptrdiff_t>(c) * spectrumBins;
        double* older = olderSum.data() + offset;
        double* newer = newerSum.data() + offset;
        float const* joining = joiningOlder.getChannel(c);
        float const* leaving = leavingNewer.getChannel(c);
        float const* mask = bandMask.getChannel(c);
        float const* mag = magnitude.getChannel(c);
        float* power = slot.getChannel(c);
        for (int k = 0; k < spectrumBins; ++k)
        {
            // Must run before power[k] is overwritten, since the slot still holds the oldest
            // frame, whose power has to leave the sum.
            older[k] = std::max(older[k] + static_cast<double>(joining[k]) - static_cast<double>(power[k]), 0.0);
            // An infinite magnitude times a zero mask is NaN, so the check below is needed outside
            // the band too.
            float p = mask[k] * mag[k] * mag[k];
            if (!std::isfinite(p))
                p = 0.0f;
            power[k] = p;
            newer[k] = std::max(newer[k] + static_cast<double>(p) - static_cast<double>(leaving[k]), 0.0);
        }
    }

    double const newerFrames = static_cast<double>(half);
    // With one frame per half this is 0; the guard below then leaves g at 1, which casts no vote.
    double const olderFrames = static_cast<double>(half - 1);
    double const newerEnergy = total(newerSum);
    double const olderEnergy = total(olderSum);
    float g = 1.0f;
    if (olderFrames > 0.0 && olderEnergy > 0.0)
        g = static_cast<float>(std::sqrt((newerEnergy / newerFrames) / (olderEnergy / olderFrames)));

    // A newer half without band energy is no decay that could be measured: it casts no vote.
    if (g < 1.0f && g > 0.0f && newerEnergy > 0.0)
    {
        normalisedLogMean(newerSum, newerFrames, newerLog, numChannels, spectrumBins);
        normalisedLogMean(olderSum, olderFrames, olderLog, numChannels, spectrumBins);
        // The difference overwrites newerLog, which is scratch and is refilled before its next
        // use. Only its RMS is read, so the sign does not matter.
        vo::subtract(olderLog.data(), newerLog.data(), newerLog.data(), static_cast<int>(newerLog.size()));
        float const shapeDifference = rmsLevel(newerLog.data(), numChannels, spectrumBins);
        float const level = rmsLevel(magnitude);
        if (shapeDifference < maxShapeDifference && level > silenceLevel)
        {
            // A fall of 60 dB is an amplitude factor of 0.001, and g is the factor per 0.1 s. For
            // g = 0.5, −3 / −0.301 = 9.97 rounds to bin 10, or 1 s, with a vote of 1 / (10 × 0.5)
            // = 0.2. A g close to 1 gives a step count beyond the histogram and is dropped.
            float const steps = std::nearbyint(-3.0f / std::log10(g));
            if (steps >= 0.0f && steps < static_cast<float>(histogramSize))
            {
                int const b = static_cast<int>(steps);
                histogram[static_cast<std::size_t>(b)] +=
                    1.0f / (static_cast<float>(std::max(b, 1)) * std::max(g, 0.01f));
            }
        }
    }

    // Once per turn of the ring the sums are made exact again, so rounding cannot accumulate.
    if (i == length - 1)
        rebuildSums(i);
    // Advanced only after the rebuild, which needs i to be the newest frame.
    historyIndex = (i + 1) % length;

    estimate = histogramEstimate();
    return estimate;
}

float ReverbTimeEstimator::process(Signal32 const& magnitude, ProcessorParameter& reverbTime)
{
    float const seconds = process(magnitude);
    // An unusable estimator leaves the parameter untouched, whereas a frame of the wrong shape
    // still stores the held estimate again.
    if (isUsable())
        reverbTime.setFromFloatValue(seconds);
    return seconds;
}

double ReverbTimeEstimator::getNewerBandEnergy() const noexcept
{
    return total(newerSum);
}

double ReverbTimeEstimator::getOlderBandEnergy() const noexcept
{
    return total(olderSum);
}

} // namespace morvane::audio
