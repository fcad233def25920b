// Drives a FIR filter through an arbitrary sequence of blocks, response
// changes and whole-signal filtering, and checks output samples (a sample of
// each block, see checkedPositions) against a direct convolution over a shadow
// copy of the input history.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/fuzz/FuzzBytes.h"
#include "core/audio/FirFilter.h"

using morvane::audio::FirFilter;
using morvane::audio::Signal32;

namespace
{

constexpr int maxTaps = 1100;
constexpr int maxBlock = 1200;
constexpr int maxTotalSamples = 8000;
// Longer than the ring's initial headroom, so the ring grows mid-stream.
constexpr int longBlock = 4500;
constexpr int maxOperations = 24;

using Bytes = quellum::fuzz::FuzzBytes;

using Channels = std::vector<std::vector<float>>;

QUELLUM_FUZZ_HARNESS Channels randomChannels(int channels, int samples, unsigned seed, float scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    Channels c(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(samples)));
    for (auto& ch : c)
        for (auto& v : ch)
            v = dist(rng);
    return c;
}

QUELLUM_FUZZ_HARNESS Signal32 toSignal(Channels const& c)
{
    Signal32 s(static_cast<int>(c.size()), static_cast<int>(c.front().size()));
    for (size_t ch = 0; ch < c.size(); ++ch)
        for (size_t i = 0; i < c[ch].size(); ++i)
            s.getChannel(static_cast<int>(ch))[i] = c[ch][i];
    return s;
}

[[noreturn]] void fail(char const* what, int channel, long sample, double got, double want)
{
    std::fprintf(stderr, "FirFilterFuzz: %s: channel %d sample %ld got %g want %g\n", what, channel, sample, got, want);
    std::abort();
}

// Output positions of a block of n samples starting at time `start` that the reference
// checks: the first and last eight, both sides of every 128-sample boundary of the output
// time (where the partitions hand over) and about 32 more spread evenly from an offset that
// changes with the block. A few hundred direct convolutions per block instead of n, so an
// input spends its time in the filter, while a wrong partition, history or tap still shows:
// each spoils whole runs of samples, never one alone.
QUELLUM_FUZZ_HARNESS std::vector<int> checkedPositions(long start, int n)
{
    std::vector<int> positions;
    for (int k = 0; k < std::min(n, 8); ++k)
        positions.push_back(k);
    for (int k = std::max(8, n - 8); k < n; ++k)
        positions.push_back(k);
    constexpr int boundary = 128;
    for (long t = (start + boundary - 1) / boundary * boundary; t < start + n; t += boundary)
        for (long at : {t - 1, t})
            if (at >= start)
                positions.push_back(static_cast<int>(at - start));
    int const spread = std::max(1, n / 32);
    for (int k = static_cast<int>(start % spread); k < n; k += spread)
        positions.push_back(k);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

// Checks y against sum_i h[i] x[t - i] for the checked positions of the last n samples of
// history. FFT rounding scales with the norms of the response and the input, not with the
// single output sample, so the tolerance does too; history or tap errors are of the order
// of the output itself.
QUELLUM_FUZZ_HARNESS void check(char const* what, Channels const& history, Channels const& h, Signal32 const& y, int n)
{
    if (y.getNumChannels() != static_cast<int>(h.size()) || y.getNumSamples() != n)
        fail(what, -1, -1, y.getNumSamples(), n);
    for (size_t c = 0; c < h.size(); ++c)
    {
        auto const& x = history[c];
        long const end = static_cast<long>(x.size());
        double responseEnergy = 0.0;
        for (float v : h[c])
            responseEnergy += static_cast<double>(v) * v;
        double inputEnergy = 0.0;
        for (float v : x)
            inputEnergy += static_cast<double>(v) * v;
        double const tolerance =
            1e-4 * std::sqrt(responseEnergy * inputEnergy / std::max<double>(1.0, static_cast<double>(end))) + 1e-6;
        for (int k : checkedPositions(end - n, n))
        {
            long const t = end - n + k;
            double sum = 0.0;
            for (long i = 0; i < static_cast<long>(h[c].size()) && i <= t; ++i)
                sum += static_cast<double>(h[c][static_cast<size_t>(i)]) * x[static_cast<size_t>(t - i)];
            double const got = y.getChannel(static_cast<int>(c))[k];
            if (!std::isfinite(got) || std::fabs(got - sum) > tolerance)
                fail(what, static_cast<int>(c), t, got, sum);
        }
        // Samples the reference skips must still be finite.
        for (int k = 0; k < n; ++k)
            if (!std::isfinite(y.getChannel(static_cast<int>(c))[k]))
                fail(what, static_cast<int>(c), end - n + k, y.getChannel(static_cast<int>(c))[k], 0.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Bytes bytes(data, size);
    int channels = 1 + static_cast<int>(bytes.next() % 2);
    Channels h = randomChannels(channels, 1 + static_cast<int>(bytes.next16() % maxTaps), bytes.next(), 1.0f);
    Channels history(static_cast<size_t>(channels));

    FirFilter filter;
    filter.setImpulseResponse(toSignal(h));
    std::vector<Signal32> outputs;
    int total = 0;
    for (int op = 0; op < maxOperations && !bytes.empty() && total < maxTotalSamples; ++op)
    {
        unsigned const kind = bytes.next() % 8;
        if (kind < 5)
        {
            unsigned const shape = bytes.next();
            int n = static_cast<int>(bytes.next16() % maxBlock);
            if (shape & 1u)
                n = 128 << (shape / 2 % 4);
            else if (shape & 0x80u)
                n = longBlock;
            n = std::min(n, maxTotalSamples - total);
            total += n;
            Channels const x = n > 0 ? randomChannels(channels, n, shape, 1.0f) : Channels{};
            for (int c = 0; c < channels && n > 0; ++c)
                history[static_cast<size_t>(c)].insert(history[static_cast<size_t>(c)].end(),
                                                       x[static_cast<size_t>(c)].begin(),
                                                       x[static_cast<size_t>(c)].end());
            filter.processMultiple(n > 0 ? toSignal(x) : Signal32(channels, 0), outputs);
            if (outputs.size() != 1)
                fail("output count", -1, -1, static_cast<double>(outputs.size()), 1);
            check("block", history, h, outputs.front(), n);
        }
        else if (kind < 7)
        {
            unsigned const shape = bytes.next();
            int const newChannels = (shape & 1u) ? 1 + static_cast<int>(shape / 2 % 2) : channels;
            h = randomChannels(newChannels, 1 + static_cast<int>(bytes.next16() % maxTaps), shape, 1.0f);
            if (newChannels != channels)
                history.assign(static_cast<size_t>(newChannels), {});
            channels = newChannels;
            filter.setImpulseResponse(toSignal(h));
        }
        else
        {
            int const n = 1 + static_cast<int>(bytes.next16() % 600);
            Channels const x = randomChannels(channels, n, bytes.next(), 1.0f);
            int const length = static_cast<int>(h.front().size());
            int const before = (length - 1) / 2;
            Channels padded(static_cast<size_t>(channels));
            for (size_t c = 0; c < padded.size(); ++c)
            {
                padded[c].assign(static_cast<size_t>(before), x[c].front());
                padded[c].insert(padded[c].end(), x[c].begin(), x[c].end());
                padded[c].resize(static_cast<size_t>(n + length - 1), x[c].back());
            }
            total += n + length - 1;
            Signal32 const y = filter.applyDirectly(toSignal(x));
            // The filter's history is now the padded signal after silence.
            history = padded;
            Signal32 tail(channels, n);
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < n; ++k)
                    tail.getChannel(c)[k] = y.getNumSamples() == n ? y.getChannel(c)[k] : NAN;
            check("applyDirectly", history, h, tail, n);
        }
    }
    return 0;
}
