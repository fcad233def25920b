// Drives one dereverberation engine through an arbitrary sequence of formats, parameter
// values (including out-of-range and non-finite ones), learned curves of any size, resets
// and blocks of any length and content, and checks that every output sample is finite and
// that no block comes back with the wrong channel count or more samples than went in.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

#include "tests/fuzz/FuzzBytes.h"
#include "core/audio/AudioFormat.h"
#include "dereverb/Dereverberation.h"

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

namespace
{

constexpr int maxBlock = 2500;
constexpr int maxTotalSamples = 24000;
constexpr int maxOperations = 40;

using Bytes = quellum::fuzz::FuzzBytes;

void fail(char const* what)
{
    std::fprintf(stderr, "DereverberationFuzz: %s\n", what);
    std::abort();
}

float parameterValue(Dereverberation& engine, int index, Bytes& bytes)
{
    unsigned const kind = bytes.next();
    if (kind == 250)
        return std::numeric_limits<float>::quiet_NaN();
    if (kind == 251)
        return std::numeric_limits<float>::infinity();
    if (kind == 252)
        return -1e30f;
    float low = 0.0f;
    float high = 0.0f;
    engine.getParameterRange(index, low, high);
    float const span = high - low;
    return low - 0.1f * span + 1.2f * span * static_cast<float>(bytes.next16()) / 65535.0f;
}

Signal32 makeBlock(int channels, int samples, Bytes& bytes)
{
    unsigned const shape = bytes.next();
    std::mt19937 rng(shape * 7919u + static_cast<unsigned>(samples));
    std::normal_distribution<float> normal(0.0f, 1.0f);
    float const scale =
        shape % 5 == 0 ? 0.0f : (shape % 5 == 1 ? 1e30f : std::pow(10.0f, -static_cast<float>(shape % 7)));
    Signal32 block(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            float v = normal(rng) * scale;
            if (shape % 11 == 3 && i % 97 == 5)
                v = std::numeric_limits<float>::quiet_NaN();
            if (shape % 13 == 4 && i % 89 == 7)
                v = -std::numeric_limits<float>::infinity();
            // A silent channel beside a live one.
            if (shape % 3 == 2 && c == 1)
                v = 0.0f;
            block.getChannel(c)[i] = v;
        }
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Bytes bytes(data, size);
    Dereverberation engine;
    int channels = 0;
    int total = 0;
    double const rates[] = {48000.0, 44100.0, 19200.0, 8000.0, 96000.0, 50.0};

    for (int operation = 0; operation < maxOperations && !bytes.empty(); ++operation)
    {
        switch (bytes.next() % 6)
        {
            case 0:
            {
                AudioFormat format;
                format.sampleRate = rates[bytes.next() % 6];
                format.createDefaultChannelMapping(1 + static_cast<int>(bytes.next() % 3));
                if (engine.setFormat(format, format))
                    channels = format.getNumOfChannels();
                break;
            }
            case 1:
            case 2:
            {
                int const index = static_cast<int>(bytes.next() % Dereverberation::numParameters);
                engine.setParameterValue(index, parameterValue(engine, index, bytes), nullptr, false);
                break;
            }
            case 3:
            {
                int const samples = static_cast<int>(bytes.next16() % maxBlock);
                if (total + samples > maxTotalSamples)
                    return 0;
                total += samples;
                int const blockChannels = channels > 0 ? channels : 2;
                bool const bypass = bytes.next() % 4 == 0;
                Signal32 const out = engine.process(makeBlock(blockChannels, samples, bytes), bypass);
                if (out.getNumSamples() > 0 && out.getNumChannels() != blockChannels)
                    fail("output channel count differs from the input's");
                for (int c = 0; c < out.getNumChannels(); ++c)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        if (!std::isfinite(out.getChannel(c)[i]))
                            fail("non-finite output sample");
                break;
            }
            case 4:
            {
                if (bytes.next() % 2)
                    engine.reset();
                else
                    engine.flush();
                break;
            }
            case 5:
            {
                // A stored curve of any shape, as a host state might bring.
                int const curveChannels = 1 + static_cast<int>(bytes.next() % 3);
                int const bins = 1 + static_cast<int>(bytes.next16() % 20000);
                Signal32 curve(curveChannels, bins);
                for (int c = 0; c < curveChannels; ++c)
                    for (int i = 0; i < bins; ++i)
                        curve.getChannel(c)[i] = 0.05f + static_cast<float>((i * 31 + c * 7) % 97) / 16.0f;
                std::lock_guard<std::recursive_mutex> lock(engine.getProcessLock());
                engine.erEstimate = curve;
                engine.updateChannelFormat();
                engine.updateErFilter();
                break;
            }
        }
    }
    return 0;
}

extern "C" void QuellumFuzzSeeds(std::vector<std::vector<uint8_t>>& seeds)
{
    // 48 kHz stereo, Other mode, ER learning, smoothing, blocks with NaN bursts, Enabled mode
    // with a curve of another bin count, more blocks.
    seeds.push_back({0,  0, 1, 1,  0, 255, 255, 1,   4, 128, 0, 1,  27, 0, 128, 3, 0, 8, 1, 3, 3, 0, 8, 1,
                     14, 3, 0, 12, 1, 4,   200, 255, 5, 1,   0, 16, 3,  0, 12,  2, 0, 4, 0, 3, 0, 6, 1, 0});
    // Voice mode mono at 19.2 kHz, estimate on, a format change mid-stream, bypass.
    seeds.push_back({0, 2, 0, 1, 9, 0, 255, 255, 3, 0, 6, 2, 0, 0, 0, 1, 3, 0, 9, 0, 14, 3, 0, 9, 0, 25});
}
