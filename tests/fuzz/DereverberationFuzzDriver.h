/*
 * Turns the bytes of one fuzz input into a run of calls on a single engine and aborts the process
 * when an output check fails. driveEngine is the loop: a byte picks the operation, and
 * parameterValue and makeBlock read their arguments from the same cursor. The order of reads is
 * therefore the input format, and changing it gives stored inputs another meaning. Between
 * operations the loop carries the channel count of the last accepted format and the samples
 * already spent.
 */
#pragma once

// The operations both dereverberation fuzz targets decode from their input: formats,
// parameter values (including out-of-range and non-finite ones), learned curves of any size,
// resets and blocks of any length and content. Every output sample must be finite and no
// block may come back with another channel count.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <span>

#include "core/audio/AudioFormat.h"
#include "dereverb/Dereverberation.h"
#include "tests/fuzz/FuzzBytes.h"

namespace quellum::fuzz
{

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

inline constexpr int maxBlock = 2500;
inline constexpr int maxTotalSamples = 24000;
inline constexpr int maxOperations = 40;

using Bytes = FuzzBytes;

[[noreturn]] inline void fail(char const* what)
{
    std::fprintf(stderr, "DereverberationFuzz: %s\n", what);
    std::abort();
}

// Three kind bytes give NaN, infinity or a huge negative value. The others map 16 bits onto the
// parameter's range widened by a tenth of its span at both ends: for a range of 0 to 10, a raw 0
// gives -1 and 65535 gives 11.
inline float parameterValue(Dereverberation& engine, int index, Bytes& bytes)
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

// The content depends only on shape, channels and samples, so a failing input replays exactly. The
// remainders of shape combine: shape 14 gives unit-scale noise (14 % 7 is 0), NaN at samples 5,
// 102 and so on (14 % 11 is 3), and a silent channel 1 (14 % 3 is 2). Silence is applied last, so
// it also overwrites NaN and infinity in that channel.
QUELLUM_FUZZ_HARNESS inline Signal32 makeBlock(int channels, int samples, Bytes& bytes)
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

QUELLUM_FUZZ_HARNESS inline void requireFinite(Signal32 const& out)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (!std::isfinite(out.getChannel(c)[i]))
                fail("non-finite output sample");
}

/** Runs the operations of `bytes` on `engine`; a format change picks its rate from `rates`.
    Blocks stop once `sampleBudget` samples went through (the other operations go on). */
inline void driveEngine(Dereverberation& engine, Bytes& bytes, std::span<double const> rates,
                        int sampleBudget = maxTotalSamples)
{
    // Stays 0 until the engine accepts a format. A refused format leaves the earlier count in
    // force.
    int channels = 0;
    int total = 0;
    // An operation begun on the last byte still completes, because reads past the end give 0.
    for (int operation = 0; operation < maxOperations && !bytes.empty(); ++operation)
    {
        switch (bytes.next() % 6)
        {
            case 0:
            {
                AudioFormat format;
                // The list must not be empty. A rate listed more than once is drawn more often.
                format.sampleRate = rates[bytes.next() % rates.size()];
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
                // With 23000 of 24000 samples spent, a draw of 2000 is cut to 1000. Once the
                // budget is used up the length is 0, and process still receives an empty block.
                int const samples = std::min(static_cast<int>(bytes.next16() % maxBlock), sampleBudget - total);
                total += samples;
                int const blockChannels = channels > 0 ? channels : 2;
                bool const bypass = bytes.next() % 4 == 0;
                Signal32 const out = engine.process(makeBlock(blockChannels, samples, bytes), bypass);
                // An empty output passes with any channel count.
                if (out.getNumSamples() > 0 && out.getNumChannels() != blockChannels)
                    fail("output channel count differs from the input's");
                requireFinite(out);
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
                // The curve's size is drawn independently of the current format, so its channels
                // and bins need not match what the engine runs with.
                int const bins = 1 + static_cast<int>(bytes.next16() % 20000);
                Signal32 curve(curveChannels, bins);
                for (int c = 0; c < curveChannels; ++c)
                    for (int i = 0; i < bins; ++i)
                        curve.getChannel(c)[i] = 0.05f + static_cast<float>((i * 31 + c * 7) % 97) / 16.0f;
                // Held over the assignment and both updates, so that a thread taking the same lock
                // cannot see the new curve with a filter still built from the old one.
                std::lock_guard<std::recursive_mutex> lock(engine.getProcessLock());
                engine.erEstimate = curve;
                engine.updateChannelFormat();
                engine.updateErFilter();
                break;
            }
        }
    }
}

} // namespace quellum::fuzz
