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

/** Bytes of a model file (the newer header layout) holding one convolution "uconv0" on the
    input with a 1 × 1 kernel: output = weight × input + bias at every position, the first
    `offsetFrames` frames computed but not emitted. The header declares F and k. */
class ModelFileWriter
{
public:
    static std::vector<uint8_t> singleConvolution(int frequencySize, int lookAheadFrames, float weight, float bias,
                                                  int offsetFrames)
    {
        ModelFileWriter w;
        w.string("DODi.model");
        w.int32(4097);
        for (int i = 0; i < 8; ++i)
            w.byte(0); // headerValue0
        for (int i = 0; i < 5; ++i)
            w.byte(0); // headerByte1..5
        w.int16(0);    // headerShort1
        w.int16(0);    // headerShort2
        w.int16(static_cast<int16_t>(frequencySize));
        w.int16(static_cast<int16_t>(lookAheadFrames));
        w.byte(0); // headerFlag
        w.int32(0);
        w.int32(0);
        w.int32(1); // layerCount
        w.string("uconv0");
        w.int16(2); // convolution
        w.string("input");
        w.tensor({1, 1, 1, 1}, {weight});
        w.tensor({1}, {bias});
        w.byte(1); // strideT
        w.byte(1); // strideF
        w.byte(1); // dilationT
        w.byte(1); // dilationF
        w.byte(static_cast<uint8_t>(offsetFrames));
        w.string("uconv0"); // the output layer's source
        return w.bytes;
    }

    static std::string writeFile(std::vector<uint8_t> const& bytes, std::string const& name)
    {
        std::string const path = std::string(QUELLUM_BINARY_DIR) + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    void byte(uint8_t value) { bytes.push_back(value); }
    void int16(int16_t value)
    {
        for (int i = 0; i < 2; ++i)
            byte(static_cast<uint8_t>((static_cast<uint16_t>(value) >> (8 * i)) & 0xff));
    }
    void int32(int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff));
    }
    void float32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        int32(static_cast<int32_t>(bits));
    }
    void string(std::string const& text)
    {
        int32(static_cast<int32_t>(text.size()));
        for (char ch : text)
            byte(static_cast<uint8_t>(ch));
    }
    void tensor(std::vector<int> const& shape, std::vector<float> const& values)
    {
        byte(static_cast<uint8_t>(shape.size()));
        for (int d : shape)
            int32(d);
        for (float v : values)
            float32(v);
    }

    std::vector<uint8_t> bytes;
};

} // namespace morvane::audio::testing
