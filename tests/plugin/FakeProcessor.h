/*
 * Provides a processor whose behaviour a test sets through public fields and whose calls it can
 * read back afterwards. The constructor describes three parameters and registers them with the
 * base class. process() records the call, then throws, returns the block as it is, or hands it to
 * processInHops(), depending on failure and hop. In hop mode setEstimatedBlockSize() has to run
 * after hop is set and before the first block, because it creates the buffers that processInHops()
 * writes to.
 */
#pragma once

#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/BoolProcessorParameter.h"
#include "core/audio/TypedProcessorParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace quellum::testing
{

/** A processor with a linear, a logarithmic and a bool parameter that reports a chosen
    latency, passes its input through undelayed (so the wrapper's queue alone makes the
    delay), and records what the wrapper did. */
class FakeProcessor : public morvane::audio::BaseAudioProcessor
{
public:
    enum class Failure
    {
        none,
        standardException,
        otherException
    };

    using BaseAudioProcessor::process;

    FakeProcessor()
    {
        gain.name = "Gain";
        gain.unit = "dB";
        gain.minValue = -12.0f;
        gain.maxValue = 12.0f;
        gain.defaultValue = 0.0f;
        gain.value = 0.0f;
        gain.decimals = 1;
        frequency.name = "Frequency";
        frequency.unit = "Hz";
        frequency.minValue = 20.0f;
        frequency.maxValue = 20000.0f;
        frequency.defaultValue = 1000.0f;
        frequency.value = 1000.0f;
        frequency.decimals = 0;
        frequency.scaleKind = 1;
        enabled.initialize("Enabled", "", true);
        enabled.discrete = true;
        // The base class gets pointers to members of this object, so a copy would still refer to
        // the parameters of the original.
        parameters = {&gain, &frequency, &enabled};
    }

    bool setFormat(morvane::audio::AudioFormat const& input, morvane::audio::AudioFormat const& output) override
    {
        // Counted before the base class decides, so refused formats count as well.
        ++setFormatCalls;
        return BaseAudioProcessor::setFormat(input, output);
    }

    morvane::audio::ProcessingInfo getProcessingInfo() override
    {
        // Built anew on each call, so a latency changed by a test shows up at the next query.
        morvane::audio::ProcessingInfo info;
        info.latencySamples = latency;
        info.extraLatencySamples = extraLatency;
        return info;
    }

    void reset() override { ++resetCalls; }

    /** With a hop, sizes the processor's own buffers for blocks of up to blockSize. */
    void setEstimatedBlockSize(int blockSize) override
    {
        BaseAudioProcessor::setEstimatedBlockSize(blockSize);
        if (hop > 0)
        {
            // Fewer than hop samples are ever left over between calls, so a remainder plus one
            // block of at most blockSize always fits.
            pendingInput = morvane::audio::Signal32(2, hop + blockSize);
            for (auto& buffer : outputs)
                buffer = morvane::audio::Signal32(2, hop + blockSize);
        }
    }

    morvane::audio::Signal32 process(morvane::audio::Signal32 const& block, bool bypass) override
    {
        // Recorded before any throw, so a test can inspect a failing call too. The SSE control
        // register holds the denormal handling in force during the call.
        mxcsrDuringProcess = _mm_getcsr();
        lastBypass = bypass;
        if (failure == Failure::standardException)
            throw std::runtime_error("IPP exception: test failure");
        if (failure == Failure::otherException)
            throw 42;
        return hop > 0 ? processInHops(block) : block;
    }

    std::string getName() override { return "Quellum 3"; }

    morvane::audio::TypedProcessorParameter<float> gain;
    morvane::audio::TypedProcessorParameter<float> frequency;
    morvane::audio::BoolProcessorParameter enabled;

    /** 0: every block comes back as it is. Otherwise input is returned in whole hops from
        the processor's own buffers, as a spectral processor does (stereo only). */
    int hop = 0;
    int latency = 0;
    int extraLatency = 0;
    Failure failure = Failure::none;
    int setFormatCalls = 0;
    int resetCalls = 0;
    unsigned int mxcsrDuringProcess = 0;
    bool lastBypass = false;

private:
    morvane::audio::Signal32 processInHops(morvane::audio::Signal32 const& block)
    {
        int const n = block.getNumSamples();
        for (int c = 0; c < 2; ++c)
            std::copy_n(block.getChannel(c), n, pendingInput.getChannel(c) + pending);
        pending += n;
        // Rounds down to whole hops. With hop 256 and blocks of 100, the first two calls return
        // the empty signal; the third has 300 samples, returns 256 and keeps 44.
        int const ready = (pending / hop) * hop;
        if (ready == 0)
            return morvane::audio::Signal32::empty;
        // Looks for a buffer that nobody else holds, because overwriting one still in use would
        // change samples already handed out. A caller that keeps all eight makes the call throw.
        for (auto& buffer : outputs)
            if (buffer.isUnique())
            {
                buffer.ensureDimensions(2, ready);
                for (int c = 0; c < 2; ++c)
                {
                    std::copy_n(pendingInput.getChannel(c), ready, buffer.getChannel(c));
                    // Moves the remainder to the front. The ranges may overlap, which std::copy
                    // allows because the destination starts before the source. pending is reduced
                    // after both channels, as each needs the old value.
                    std::copy(pendingInput.getChannel(c) + ready, pendingInput.getChannel(c) + pending,
                              pendingInput.getChannel(c));
                }
                pending -= ready;
                return buffer;
            }
        throw std::runtime_error("no free output buffer");
    }

    morvane::audio::Signal32 pendingInput;
    std::array<morvane::audio::Signal32, 8> outputs;
    int pending = 0;
};

} // namespace quellum::testing
