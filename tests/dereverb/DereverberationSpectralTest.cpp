/*
 * Measures the engine's conventional mode, selected by setting processingModeIndex to 1, on
 * signals whose correct outcome is known. One test streams noise bursts through a synthetic room
 * and compares energies in the tails and the bursts, shifting the output windows by the latency.
 * The others feed steady, silent or extreme input and look at the adaptation rates, the estimated
 * reverb time and the finiteness of the state. Parameters are set after prepareEngine here, and
 * the following process calls pick them up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "core/audio/FourierTransform.h"
#include "tests/dereverb/DereverberationTestSupport.h"

namespace morvane::audio
{
namespace
{

using testing::decibels;
using testing::energy;
using testing::EngineProbe;
using testing::prepareEngine;
using testing::runStream;
using testing::setParameter;

constexpr double rate = 48000.0;
// Delay in samples between input and output; each window read from the output is shifted by it so
// that it covers the same sound as the input window.
constexpr int latency = 2560;
constexpr int burstLength = 19200; // 400 ms
constexpr int burstPeriod = 96000; // 2 s
constexpr int numBursts = 4;
constexpr int totalLength = burstPeriod * numBursts;

// Noise bursts (direct sound only) and the same through an exponential-decay room whose
// reverberant energy equals the direct energy.
struct Room
{
    Signal32 dry;
    Signal32 wet;
};

// Builds the dry bursts, then convolves them with a unit impulse followed by decaying noise. One
// seeded generator feeds both in turn, so changing the number of draws for the bursts also changes
// the tail.
Room makeRoom(double reverbSeconds)
{
    std::mt19937 generator(21);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Room room{Signal32(1, totalLength, 0.0f), Signal32(1, totalLength, 0.0f)};
    for (int b = 0; b < numBursts; ++b)
        for (int i = 0; i < burstLength; ++i)
            room.dry.getChannel(0)[b * burstPeriod + 4800 + i] = 0.1f * normal(generator);

    // The FFT convolution is circular, so the size must hold signal plus tail: at 1 s that is
    // 384000 + 72000 = 456000 samples, below 524288. A reverb time much above 1.9 s would wrap the
    // tail onto the start.
    int constexpr size = 1 << 19;
    int const tailLength = static_cast<int>(1.5 * reverbSeconds * rate);
    std::vector<double> tail(static_cast<size_t>(tailLength));
    double tailEnergy = 0.0;
    for (int i = 1; i < tailLength; ++i)
    {
        double const t = i / rate;
        // The amplitude falls as 10^(-3t/T), which is 60 dB down at t = T; the tail is cut at 1.5
        // T, where it is 90 dB down.
        tail[static_cast<size_t>(i)] = normal(generator) * std::exp(-3.0 * std::log(10.0) * t / reverbSeconds);
        tailEnergy += tail[static_cast<size_t>(i)] * tail[static_cast<size_t>(i)];
    }
    Signal32 response(1, size, 0.0f);
    response.getChannel(0)[0] = 1.0f;
    // Dividing by the root of the tail energy gives the tail unit energy, the same as the direct
    // impulse at index 0.
    for (int i = 1; i < tailLength; ++i)
        response.getChannel(0)[i] = static_cast<float>(tail[static_cast<size_t>(i)] / std::sqrt(tailEnergy));
    Signal32 padded(1, size, 0.0f);
    std::copy(room.dry.getChannel(0), room.dry.getChannel(0) + totalLength, padded.getChannel(0));

    FourierTransform transform;
    transform.allocate(size);
    ComplexSignal32 a(1, size / 2 + 1);
    ComplexSignal32 h(1, size / 2 + 1);
    transform.forwardReal(padded, a);
    transform.forwardReal(response, h);
    // Multiplying the spectra convolves the signals; the division by size makes up for the gain of
    // an unscaled forward and inverse transform pair.
    for (int i = 0; i < size / 2 + 1; ++i)
        a.getChannel(0)[i] *= h.getChannel(0)[i] / static_cast<float>(size);
    Signal32 convolved(1, size);
    transform.inverseReal(a, convolved);
    std::copy(convolved.getChannel(0), convolved.getChannel(0) + totalLength, room.wet.getChannel(0));
    return room;
}

struct Levels
{
    double tailReduction;  // processed tail energy over unprocessed tail energy, dB
    double burstDeviation; // processed burst level over the dry burst level, dB (worst burst)
};

// Tail energies are summed over the bursts before the ratio is taken, whereas the burst level is
// judged by its worst single case. Negative decibels mean that the output holds less energy.
Levels measure(Room const& room, float inputReverbLevel)
{
    Dereverberation engine;
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    setParameter(engine, Dereverberation::inputReverbLevelIndex, inputReverbLevel);
    Signal32 const out = runStream(engine, room.wet, {512});

    double tailIn = 0.0;
    double tailOut = 0.0;
    double worst = 0.0;
    for (int b = 0; b < numBursts; ++b)
    {
        int const start = b * burstPeriod + 4800;
        int const end = start + burstLength;
        // The tail window runs from 50 to 600 ms after the burst. It ends well before the next
        // burst, which starts 1.6 s after this one stops.
        int const from = end + static_cast<int>(0.05 * rate);
        int const to = end + static_cast<int>(0.6 * rate);
        tailIn += energy(room.wet, 0, from, to);
        tailOut += energy(out, 0, from + latency, to + latency);
        // Leave the first 100 ms of the burst to the onset.
        int const steady = start + static_cast<int>(0.1 * rate);
        double const deviation =
            decibels(energy(out, 0, steady + latency, end + latency) / energy(room.dry, 0, steady, end));
        // Compares by size but keeps the sign, so the printed figure shows whether the burst came
        // out louder or quieter.
        if (std::fabs(deviation) > std::fabs(worst))
            worst = deviation;
    }
    return {decibels(tailOut / tailIn), worst};
}

TEST(DereverberationOtherMode, RemovesTheTailOfNoiseBurstsAndKeepsTheBursts)
{
    Room const room = makeRoom(1.0);
    Levels const defaults = measure(room, -12.0f);
    EXPECT_LE(defaults.tailReduction, -5.0);
    EXPECT_LE(std::fabs(defaults.burstDeviation), 2.0);
    // A higher input reverb level also takes more of the steady sound (the direct-ratio
    // estimate follows 1 - level), so only the tail is held to a bound here.
    Levels const stronger = measure(room, -6.0f);
    EXPECT_LE(stronger.tailReduction, -12.0);
    std::printf("tail %.1f dB, burst %+.1f dB at -12 dB input reverb; tail %.1f dB, burst %+.1f dB at -6 dB\n",
                defaults.tailReduction, defaults.burstDeviation, stronger.tailReduction, stronger.burstDeviation);
}

TEST(DereverberationOtherMode, SteadyInputSettlesTheFallRateAtItsFloor)
{
    EngineProbe engine;
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    engine.process(Signal32(1, 1, 0.0f), false); // apply the mode change
    ComplexSignal32 spectrum(1, 1025);
    for (int i = 0; i < 1025; ++i)
        spectrum.getChannel(0)[i] = {0.01f, 0.0f};
    Signal32 const frame(1, 2048, 0.0f);
    // This first frame only sets the baseline for the attack rate; the decay by 0.9 is checked
    // from the next frame on.
    engine.process(spectrum, frame, false);
    float previousAttack = engine.attackRate;
    for (int t = 0; t < 30; ++t)
    {
        engine.process(spectrum, frame, false);
        EXPECT_NEAR(engine.attackRate, 0.9f * previousAttack, 1e-6f) << "frame " << t;
        // Each step is compared with the measured previous rate, so rounding does not build up
        // over the 30 frames.
        previousAttack = engine.attackRate;
    }
    // A fall that halves in 0.1 s, taken per hop of 512 samples: 1 - 2^(-512/4800) is about 0.071.
    float const floorRate = static_cast<float>(1.0 - std::pow(2.0, -512.0 / (0.1 * rate)));
    EXPECT_NEAR(engine.decayRate, floorRate, 1e-6f);
}

class ChangeCounter : public BaseAudioProcessor::Listener
{
public:
    void parameterChanged(int, float, void*) override { ++count; }
    int count = 0;
};

TEST(DereverberationOtherMode, EstimateWritesTheReverbTimeWithoutTellingListeners)
{
    Dereverberation engine;
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    setParameter(engine, Dereverberation::reverbTimeIndex, 3.0f);
    ChangeCounter counter;
    engine.addListener(&counter);
    // The listener is already attached here, so the count of zero below requires that this call
    // stays silent as well as the engine's own writes.
    setParameter(engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
    Signal32 const silence(1, 512, 0.0f);
    for (int b = 0; b < 8; ++b)
        engine.process(silence, false);
    EXPECT_FLOAT_EQ(engine.getParameterValue(Dereverberation::reverbTimeIndex), 0.1f) << "silence reads 0.1 s";
    EXPECT_EQ(counter.count, 0);

    setParameter(engine, Dereverberation::estimateReverbTimeIndex, 0.0f);
    // The value differs from both 3.0 and the 0.1 read from silence, so any further write by the
    // estimate would show.
    setParameter(engine, Dereverberation::reverbTimeIndex, 2.5f);
    for (int b = 0; b < 4; ++b)
        engine.process(silence, false);
    EXPECT_FLOAT_EQ(engine.getParameterValue(Dereverberation::reverbTimeIndex), 2.5f) << "off: no longer written";
    // The counter is declared after the engine and so destroyed first; removing it keeps the
    // engine from holding a dangling pointer.
    engine.removeListener(&counter);
}

TEST(DereverberationOtherMode, SilentAndOverloadedInputKeepTheStateFinite)
{
    EngineProbe engine;
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    setParameter(engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
    Signal32 block(1, 512, 0.0f);
    for (int b = 0; b < 40; ++b)
    {
        // Ten silent blocks, ten near the float limit, then twenty at a modest level. A sample of
        // 3e37 is still finite, but its square, or a sum of twelve such magnitudes, overflows a
        // float.
        for (int i = 0; i < 512; ++i)
            block.getChannel(0)[i] = b < 10 ? 0.0f : (b < 20 ? 3e37f * ((i % 2) ? 1.0f : -1.0f) : 0.01f);
        block.ensureUnique();
        Signal32 const out = engine.process(block, false);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(out.getChannel(0)[i])) << "block " << b;
    }
    // Checked after the return to normal level, since an infinity or NaN caught in the recursive
    // state during the overload could persist there.
    for (int i = 0; i < 1025; ++i)
    {
        ASSERT_TRUE(std::isfinite(engine.reverbMagnitude.getChannel(0)[i])) << i;
        ASSERT_TRUE(std::isfinite(engine.directRatio.getChannel(0)[i])) << i;
        ASSERT_TRUE(std::isfinite(engine.reverbMask.getChannel(0)[i])) << i;
    }
    EXPECT_TRUE(std::isfinite(engine.getParameterValue(Dereverberation::reverbTimeIndex)));
}

} // namespace
} // namespace morvane::audio
