#pragma once

// Shared fixtures of the engine's tests: formats, seeded signals, streaming helpers, a probe
// that opens the engine's internal state, and a writer of tiny model files.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"
#include "dereverb/Dereverberation.h"
#include "tests/support/ModelFileBuilder.h"

namespace morvane::audio::testing
{

inline AudioFormat makeFormat(int channels, double sampleRate)
{
    AudioFormat format;
    format.sampleRate = sampleRate;
    format.createDefaultChannelMapping(channels);
    return format;
}

/** Sets up an engine for channels × rate (input = output). */
inline void prepareEngine(Dereverberation& engine, int channels, double sampleRate)
{
    AudioFormat const format = makeFormat(channels, sampleRate);
    ASSERT_TRUE(engine.setFormat(format, format));
}

inline void setParameter(Dereverberation& engine, int index, float value)
{
    engine.setParameterValue(index, value, nullptr, false);
}

/** Gaussian noise of the given RMS, seeded. */
inline Signal32 makeNoise(int channels, int samples, float rms, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, rms);
    Signal32 signal(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            signal.getChannel(c)[i] = normal(generator);
    return signal;
}

/** Feeds input through the engine in blocks whose lengths cycle through blockSizes and
    returns the concatenated output, primed with `latency` zeros as the shell does, cut to
    the input's length. */
inline Signal32 runStream(Dereverberation& engine, Signal32 const& input, std::vector<int> const& blockSizes,
                          bool bypass = false)
{
    int const channels = input.getNumChannels();
    int const total = input.getNumSamples();
    int const latency = engine.getProcessingInfo().latencySamples;
    Signal32 output(channels, total, 0.0f);
    int written = std::min(latency, total);
    int position = 0;
    size_t next = 0;
    while (position < total)
    {
        int const length = std::min(blockSizes[next++ % blockSizes.size()], total - position);
        Signal32 const block = input.extractSection(position, length);
        Signal32 const out = engine.process(block, bypass);
        int const copy = std::min(out.getNumSamples(), total - written);
        for (int c = 0; c < channels && copy > 0; ++c)
            std::memcpy(output.getChannel(c) + written, out.getChannel(c), sizeof(float) * static_cast<size_t>(copy));
        written += std::max(copy, 0);
        position += length;
    }
    return output;
}

/** Sum of squares of channel c over [begin, end). */
inline double energy(Signal32 const& signal, int c, int begin, int end)
{
    double sum = 0.0;
    for (int i = std::max(begin, 0); i < std::min(end, signal.getNumSamples()); ++i)
        sum += double(signal.getChannel(c)[i]) * signal.getChannel(c)[i];
    return sum;
}

inline double decibels(double ratio)
{
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

/** Opens the state the tests observe. */
class EngineProbe : public Dereverberation
{
public:
    using Dereverberation::analysisWindow;
    using Dereverberation::attackRate;
    using Dereverberation::binFrequencies;
    using Dereverberation::decayRate;
    using Dereverberation::directRatio;
    using Dereverberation::frameSize;
    using Dereverberation::inputBlocks;
    using Dereverberation::outputSpectrumPool;
    using Dereverberation::overlap;
    using Dereverberation::pendingMasks;
    using Dereverberation::reverbMask;
    using Dereverberation::smoothingFilter;
    using Dereverberation::spareInputBlocks;
    using Dereverberation::spareMasks;
    using Dereverberation::synthesisWindow;
    using Dereverberation::unitGains;

    /** The early-reflection stage. */
    EarlyReflections& stage() { return earlyReflections; }
    /** The inverse early-reflections filter; null when none applies. */
    FirFilter* erFilter() { return earlyReflections.getFilter(); }
};

/** Model files for the engine's tests, written with the shared model-file writer. */
class ModelFileWriter
{
public:
    /** A model (the newer header layout) holding one convolution "uconv0" on the input with a
        1 × 1 kernel: output = weight × input + bias at every position, the first
        `offsetFrames` frames computed but not emitted. The header declares F and k. */
    static std::vector<uint8_t> singleConvolution(int frequencySize, int lookAheadFrames, float weight, float bias,
                                                  int offsetFrames)
    {
        morvane::neural::testing::ModelFileBuilder file;
        file.header(4097, frequencySize, lookAheadFrames).int32(1);
        file.layer("uconv0", 2, "input").tensor({1, 1, 1, 1}, {weight}).tensor({1}, {bias});
        file.geometry(1, 1, 1, 1, offsetFrames).string("uconv0");
        return file.bytes;
    }

    static std::string writeFile(std::vector<uint8_t> const& bytes, std::string const& name)
    {
        morvane::neural::testing::ModelFileBuilder file;
        file.bytes = bytes;
        return file.writeFile(std::string(QUELLUM_BINARY_DIR) + "/" + name);
    }
};

} // namespace morvane::audio::testing
