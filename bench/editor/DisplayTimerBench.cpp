// What the editor's 40 ms display timer costs the audio thread: the time it holds the
// engine's processLock in one tick, at 48 kHz stereo, in the spectrum view (the three
// published spectra copied and the profile formed) and in the learning view (the learned
// early-reflection curve copied). The lock-free remainder of a learning tick (the impulse
// response, three 8192-point transforms per channel) and the response built under the lock,
// as it was before the copy, are shown beside them. Each reports percentiles and the longest
// single call as well as the mean.
#include "core/audio/FourierTransform.h"
#include "dereverb/Dereverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <vector>

namespace
{

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

constexpr double sampleRate = 48000.0;
constexpr int channels = 2;
constexpr int blockSize = 512;

/** An engine at 48 kHz stereo that has processed `seconds` of noise in "Other" mode with the
    emphasis on, learning early reflections when `learn` is set. */
struct Engine
{
    explicit Engine(bool learn, double seconds)
    {
        AudioFormat format;
        format.sampleRate = sampleRate;
        format.createDefaultChannelMapping(channels);
        engine.setFormat(format, format);
        engine.setParameterValue(Dereverberation::processingModeIndex, Dereverberation::Other, nullptr, false);
        engine.setParameterValue(Dereverberation::enableEmphasisFilterIndex, 1.0f, nullptr, false);
        engine.setParameterValue(Dereverberation::lowShelfGainIndex, 4.0f, nullptr, false);
        if (learn)
            engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Estimate, nullptr, false);
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (int b = 0; b < static_cast<int>(seconds * sampleRate / blockSize); ++b)
        {
            Signal32 block(channels, blockSize);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.getChannel(c)[i] = noise(random);
            engine.process(block, false);
        }
    }

    Dereverberation engine;
};

/** Times each call of f: the framework reports the mean; the counters the 99th and 99.9th
    percentiles and the longest call in microseconds (the longest also catches the times the
    scheduler took the thread away, which a loaded machine adds). */
template <typename F>
void timeEach(benchmark::State& state, F&& f)
{
    std::vector<double> durations;
    durations.reserve(1 << 20);
    for (auto _ : state)
    {
        auto const start = std::chrono::steady_clock::now();
        f();
        auto const end = std::chrono::steady_clock::now();
        double const seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        if (durations.size() < durations.capacity())
            durations.push_back(seconds);
    }
    if (durations.empty())
        return;
    std::sort(durations.begin(), durations.end());
    auto const percentile = [&](double p) {
        auto const i = static_cast<std::size_t>(p * static_cast<double>(durations.size() - 1));
        return durations[i] * 1e6;
    };
    state.counters["p99_us"] = percentile(0.99);
    state.counters["p999_us"] = percentile(0.999);
    state.counters["max_us"] = durations.back() * 1e6;
}

void BM_TimerLockHoldSpectrumView(benchmark::State& state)
{
    Engine e(false, 1.0);
    Dereverberation::DisplaySpectra spectra;
    timeEach(state, [&] {
        e.engine.copyDisplaySpectra(spectra);
        benchmark::DoNotOptimize(spectra.reverbProfile.getChannel(0));
    });
}
BENCHMARK(BM_TimerLockHoldSpectrumView)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TimerLockHoldLearningView(benchmark::State& state)
{
    Engine e(true, 2.0);
    Dereverberation::LearnedEstimate estimate;
    timeEach(state, [&] {
        e.engine.copyLearnedEstimate(estimate);
        benchmark::DoNotOptimize(estimate.curve.getChannel(0));
    });
    if (estimate.curve.getNumSamples() == 0)
        state.SkipWithError("nothing was learned");
}
BENCHMARK(BM_TimerLockHoldLearningView)->UseManualTime()->Unit(benchmark::kMicrosecond);

/** The learning tick's impulse response from the copy: no lock held. */
void BM_TimerImpulseResponseFromCopy(benchmark::State& state)
{
    Engine e(true, 2.0);
    Dereverberation::LearnedEstimate estimate;
    e.engine.copyLearnedEstimate(estimate);
    morvane::audio::FourierTransform transform;
    timeEach(state, [&] { benchmark::DoNotOptimize(Dereverberation::impulseResponseOf(estimate, transform)); });
}
BENCHMARK(BM_TimerImpulseResponseFromCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

/** The same response built while holding the lock, as the audio thread would have waited for. */
void BM_TimerImpulseResponseUnderLock(benchmark::State& state)
{
    Engine e(true, 2.0);
    timeEach(state, [&] {
        std::lock_guard<std::recursive_mutex> lock(e.engine.getProcessLock());
        benchmark::DoNotOptimize(e.engine.getImpulseResponseEstimate(false));
    });
}
BENCHMARK(BM_TimerImpulseResponseUnderLock)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
