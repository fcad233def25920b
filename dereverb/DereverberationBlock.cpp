// The block driver: parameter actions, the early-reflection stage, mid/side, the spectral
// framing and the assembly of processed, bypassed or residual output.

#include "dereverb/Dereverberation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/audio/WindowFunctions.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

namespace
{

// The mid/side matrix [[s, s], [s, -s]] is its own inverse with s the single-precision value
// nearest the square root of one half.
constexpr float midSideScale = 0.70710677f;

bool allFinite(Signal32 const& signal)
{
    int const channels = signal.getNumChannels();
    int const samples = signal.getNumSamples();
    bool finite = true;
    for (int c = 0; c < channels; ++c)
    {
        float const* x = signal.getChannel(c);
        // Infinities and NaN are the values whose exponent bits are all set.
        std::uint32_t special = 0;
        for (int i = 0; i < samples; ++i)
            special |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(x[i]) & 0x7f800000u) == 0x7f800000u);
        finite = finite && special == 0;
    }
    return finite;
}

// A private copy of signal with every non-finite sample replaced by 0.
Signal32 withFiniteSamples(Signal32 const& signal)
{
    int const channels = signal.getNumChannels();
    int const samples = signal.getNumSamples();
    Signal32 clean(channels, samples);
    for (int c = 0; c < channels; ++c)
    {
        float const* x = signal.getChannel(c);
        float* y = clean.getChannel(c);
        for (int i = 0; i < samples; ++i)
            y[i] = std::isfinite(x[i]) ? x[i] : 0.0f;
    }
    return clean;
}

// The mid/side matrix [[s, s], [s, -s]] (its own inverse) in place, over both channels in
// one pass (the signal is made its own sole owner first).
void applyMidSideInPlace(Signal32& signal)
{
    signal.ensureUnique();
    int const samples = signal.getNumSamples();
    float* first = signal.getChannel(0);
    float* second = signal.getChannel(1);
    float const s = midSideScale;
    for (int i = 0; i < samples; ++i)
    {
        float const left = first[i];
        float const right = second[i];
        first[i] = left * s + right * s;
        second[i] = left * s + right * -s;
    }
}

// The same matrix from one signal into another of its size (out of place, so the framing's
// block is never copied first).
void applyMidSide(Signal32 const& source, Signal32& destination)
{
    int const samples = source.getNumSamples();
    float const* first = source.getChannel(0);
    float const* second = source.getChannel(1);
    float* mid = destination.getChannel(0);
    float* side = destination.getChannel(1);
    float const s = midSideScale;
    for (int i = 0; i < samples; ++i)
    {
        float const left = first[i];
        float const right = second[i];
        mid[i] = left * s + right * s;
        side[i] = left * s + right * -s;
    }
}

// Makes `buffer` a private (channels × samples) signal, keeping a store that is its own and
// large enough; its contents are undefined.
void makeWritable(Signal32& buffer, int channels, int samples)
{
    if (buffer.isUnique())
        buffer.ensureDimensions(channels, samples);
    else
        buffer = Signal32(channels, samples);
}

} // namespace

Signal32 Dereverberation::process(Signal32 const& block, bool bypass)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);

    int const formatChannels = static_cast<int>(inputFormat.speakers.size());
    if (frameSize > 0 && block.getNumSamples() > 0 && block.hasStore() && block.getNumChannels() != formatChannels)
    {
        // A caller fault, not the audio's: the block passes and nothing changes.
        mismatchedBlocks.fetch_add(1, std::memory_order_relaxed);
        return allFinite(block) ? block : withFiniteSamples(block);
    }

    // Each flag is taken with one exchange, so a change arriving while the actions run is
    // kept for the next block instead of being cleared unseen.
    std::array<bool, numParameters> changed{};
    int const count = std::min(static_cast<int>(parameters.size()), static_cast<int>(numParameters));
    for (int i = 0; i < count; ++i)
        changed[static_cast<size_t>(i)] = parameters[static_cast<size_t>(i)] != nullptr &&
                                          parameters[static_cast<size_t>(i)]->changed.exchange(false);
    try
    {
        applyParameterActions(changed);
    }
    catch (...)
    {
        for (int i = 0; i < count; ++i)
            if (changed[static_cast<size_t>(i)])
                parameters[static_cast<size_t>(i)]->changed.store(true);
        throw;
    }

    try
    {
        Signal32 const input = allFinite(block) ? block : withFiniteSamples(block);
        Signal32 result = runBlock(input, bypass);
        if (!allFinite(result))
            result = withFiniteSamples(result);
        return result;
    }
    catch (...)
    {
        // Queues and framing may have been left part-way; start them afresh together so
        // bypass and residual output stay aligned with the processed stream.
        try
        {
            reset();
        }
        catch (...)
        {}
        throw;
    }
}

void Dereverberation::applyParameterActions(std::array<bool, numParameters> const& changed)
{
    auto was = [&changed](int index) { return changed[static_cast<size_t>(index)]; };

    if (was(erModeIndex) && erMode.value.load() == Estimate)
    {
        earlyReflections.forgetEstimate();
        ++erCurveGeneration;
    }
    // Input kept for learning would hold the host's blocks beside those the framing holds,
    // more than the shell prepared stores for.
    if (was(erModeIndex) && erMode.value.load() != Estimate)
        earlyReflections.dropQueuedInput();
    if (was(erModeIndex) || was(erFilterGainIndex) || was(erLowCutFrequencyIndex) || was(erHighCutFrequencyIndex))
    {
        // Aside, the message thread builds the filter and the block keeps the one it has.
        if (erFilterBuiltAside.load())
            erFilterRequested.store(true);
        else
            updateErFilter();
    }
    if (was(voiceDetectionSensitivityIndex) && controlLayer)
        controlLayer->setOffset(voiceDetectionSensitivity.value.load() * -0.02f);
    if (was(spectralSmoothingIndex))
        updateSmoothingFilter();
    if (was(estimateReverbTimeIndex))
        reverbTimeEstimator.reset();

    int const lastEmphasis = std::min(static_cast<int>(parameters.size()) - 1, static_cast<int>(highShelfSlopeIndex));
    for (int i = enableEmphasisFilterIndex; i <= lastEmphasis; ++i)
        if (was(i))
        {
            updateEmphasisGains();
            break;
        }

    if (was(processingModeIndex))
        releaseWaitingFrames = true;
}

Signal32 Dereverberation::runBlock(Signal32 const& block, bool bypass)
{
    int const channels = block.getNumChannels();
    bool const stereo = frameSize > 0 && inputFormat.speakers.size() == 2 && channels == 2;

    bool const aside = erFilterBuiltAside.load();
    switch (erMode.value.load())
    {
        case Disabled:
            if (aside)
                retireErFilter();
            else
                earlyReflections.removeFilter();
            break;
        case Estimate:
            if (!warmingUp)
            {
                earlyReflections.learn(block);
                ++erCurveGeneration;
            }
            if (aside)
                retireErFilter();
            else
                earlyReflections.removeFilter();
            break;
        case Enabled:
            if (earlyReflections.getFilter() != nullptr)
                break;
            // Aside, a filter missing for a learned curve is asked for (once; the message
            // thread takes the request).
            if (!aside)
                updateErFilter();
            else if (frameSize > 0 && detail::hasSamples(erEstimate) &&
                     !erFilterRequested.load(std::memory_order_relaxed))
                erFilterRequested.store(true);
            break;
        default:
            break;
    }

    inputDelayQueue.add(block);

    // A stereo stream enters the framing as left/right: each frame is turned into mid/side as
    // it is cut (prepareFrame), which needs no converted copy of every block.
    Signal32 x = block;
    earlyReflections.applyFilter(block, x);

    Signal32 processed = BaseSpectralProcessor::process(x, false);
    // The framing returns whole hops, so the queue is normally empty here and the framing's
    // block can be taken as it is instead of copied through the queue.
    bool const direct = outputQueue.getLength() == 0;
    if (!direct)
        outputQueue.add(processed);
    int const available = direct ? processed.getNumSamples() : static_cast<int>(outputQueue.getLength());
    if (available <= 0)
    {
        if (noOutput.getNumChannels() != channels || !noOutput.hasStore())
            noOutput = Signal32(channels, 0);
        return noOutput;
    }

    // Every result is written into the engine's own buffers, which are free again once the
    // caller let go of the previous block (the shell copies it out at once).
    if (bypass)
    {
        if (!direct)
            outputQueue.skip(available);
        makeWritable(delayedInput, channels, available);
        inputDelayQueue.get(delayedInput);
        return delayedInput;
    }
    if (!direct)
    {
        makeWritable(queuedOutput, channels, available);
        outputQueue.get(queuedOutput);
        processed = queuedOutput;
    }
    bool const residual = residualMode.value.load();
    if (!stereo && !residual)
    {
        inputDelayQueue.skip(available);
        return processed;
    }

    makeWritable(blockResult, channels, available);
    if (stereo)
        applyMidSide(processed, blockResult);
    else
        for (int c = 0; c < channels; ++c)
            vo::copy(processed.getChannel(c), blockResult.getChannel(c), available);
    if (residual)
    {
        // Processed minus input, channel by channel.
        makeWritable(delayedInput, channels, available);
        inputDelayQueue.get(delayedInput);
        for (int c = 0; c < channels; ++c)
            vo::subtract(std::as_const(delayedInput).getChannel(c), std::as_const(blockResult).getChannel(c),
                         blockResult.getChannel(c), available);
    }
    else
    {
        inputDelayQueue.skip(available);
    }
    return blockResult;
}

void Dereverberation::prepareFrame(Signal32& frame) noexcept
{
    if (frameSize > 0 && inputFormat.speakers.size() == 2 && frame.getNumChannels() == 2)
        applyMidSideInPlace(frame);
}

void Dereverberation::generateWindows()
{
    int const n = frameSize;
    int const k = std::max(1, static_cast<int>(overlap));
    if (n < 1)
        return;
    int const length = (2 * n) / k;

    Signal32 const analysis = WindowFunctions::generateHanningWindow(1, n) * (2.0f / static_cast<float>(n));
    Signal32 synthesis(1, n, 0.0f);
    Signal32 const centre = WindowFunctions::generateHanningWindow(1, length);
    int const start = (n - length) / 2;
    if (start >= 0 && length <= n)
        vo::copy(centre.getChannel(0), synthesis.getChannel(0) + start, length);
    synthesis = synthesis / (analysis * static_cast<float>(n));

    analysisWindow = analysis.createMultichannelSignal(static_cast<int>(inputFormat.speakers.size()));
    synthesisWindow = synthesis.createMultichannelSignal(static_cast<int>(outputFormat.speakers.size()));
    // Plans the transform and sizes the frame buffers here, so the audio thread never plans.
    prepareFraming();
}

} // namespace morvane::audio
