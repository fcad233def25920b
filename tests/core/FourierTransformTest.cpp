/*
 * Checks a real-input Fourier transform in both directions against a slow double-precision
 * reference, against signals with known spectra and against its own inverse. A signal holds n real
 * samples per channel and its spectrum n / 2 + 1 complex bins, because the remaining bins of a
 * real signal only mirror these as conjugates. Neither direction scales its result, so a round
 * trip returns n times the input. The transform takes its size from the data it is given, and the
 * later cases cover shared storage, allocation, undersized outputs and several threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "core/audio/FourierTransform.h"
#include "core/vo/AlignedMemory.h"

using morvane::audio::ComplexSignal32;
using morvane::audio::FourierTransform;
using morvane::audio::Signal32;

namespace
{

// The fixed seed makes a failure repeatable. One generator runs on through the channels, so they
// hold different samples and a mix-up between channels shows.
Signal32 randomSignal(int channels, int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Signal32 s(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            s.getChannel(c)[i] = value(random);
    return s;
}

// X[k] = Σ x[t] e^(−2πi k t / n) in double, with an exact twiddle table.
std::vector<std::complex<double>> naiveDft(float const* x, int n)
{
    // Each angle is computed directly instead of by repeated multiplication, so rounding errors do
    // not build up along the table.
    std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(n));
    for (int m = 0; m < n; ++m)
        twiddle[static_cast<std::size_t>(m)] = std::polar(1.0, -2.0 * std::numbers::pi * m / n);
    std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum = 0;
        // index is k * t mod n, kept by addition. As k is at most n / 2, one subtraction is enough
        // to wrap it: for n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
        std::size_t index = 0;
        for (int t = 0; t < n; ++t)
        {
            sum += static_cast<double>(x[t]) * twiddle[index];
            index += static_cast<std::size_t>(k);
            if (index >= static_cast<std::size_t>(n))
                index -= static_cast<std::size_t>(n);
        }
        spectrum[static_cast<std::size_t>(k)] = sum;
    }
    return spectrum;
}

class ForwardAgainstNaiveDft : public testing::TestWithParam<int>
{};

TEST_P(ForwardAgainstNaiveDft, RelativeErrorBelow1e5)
{
    int const n = GetParam();
    // The reference takes about n * n / 2 steps per channel, some 134 million for n = 16384, so
    // the large sizes test one channel only.
    int const channels = n <= 1024 ? 2 : 1;
    Signal32 const x = randomSignal(channels, n, static_cast<unsigned>(n));
    ComplexSignal32 spectrum(channels, n / 2 + 1);
    FourierTransform transform;
    transform.forwardReal(x, spectrum);
    EXPECT_EQ(transform.getSize(), n);
    for (int c = 0; c < channels; ++c)
    {
        auto const reference = naiveDft(x.getChannel(c), n);
        // The worst error is measured against the largest bin of the channel, not bin by bin,
        // since a bin close to zero would turn ordinary rounding into a huge relative error.
        double largest = 0, error = 0;
        for (int k = 0; k <= n / 2; ++k)
        {
            largest = std::max(largest, std::abs(reference[k]));
            error = std::max(error, std::abs(std::complex<double>(spectrum.getChannel(c)[k]) - reference[k]));
        }
        EXPECT_LE(error / largest, 1e-5) << "n " << n << " channel " << c;
        // For real input, bins 0 and n / 2 only add samples multiplied by 1 or -1, so their
        // imaginary parts must be exactly zero, not just small.
        EXPECT_EQ(spectrum.getChannel(c)[0].imag(), 0.0f);
        EXPECT_EQ(spectrum.getChannel(c)[n / 2].imag(), 0.0f);
    }
}

// Sizes are the powers of two from 2 to 16384. At n = 2 the spectrum consists of nothing but the
// two purely real edge bins. The lambda gives each case a readable suffix such as N1024.
INSTANTIATE_TEST_SUITE_P(FourierTransform, ForwardAgainstNaiveDft,
                         testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384),
                         [](auto const& p) { return "N" + std::to_string(p.param); });

TEST(FourierTransform, ImpulseGivesAllOnesAndConstantGivesOnlyDc)
{
    for (int n : {8, 64, 1024})
    {
        Signal32 impulse(1, n, 0.0f);
        impulse.getChannel(0)[0] = 1.0f;
        ComplexSignal32 spectrum(1, n / 2 + 1);
        FourierTransform transform;
        transform.forwardReal(impulse, spectrum);
        // A one at sample 0 meets the factor 1 in every bin, so no rounding is excused and the
        // comparison is exact. A negative zero in the imaginary part still compares equal.
        for (int k = 0; k <= n / 2; ++k)
            ASSERT_EQ(spectrum.getChannel(0)[k], std::complex<float>(1.0f, 0.0f)) << "n " << n << " bin " << k;
    }
    Signal32 const ones(1, 16, 1.0f);
    ComplexSignal32 spectrum(1, 9);
    FourierTransform transform;
    transform.forwardReal(ones, spectrum);
    EXPECT_EQ(spectrum.getChannel(0)[0], std::complex<float>(16.0f, 0.0f));
    // Here the 16 equal samples cancel around the circle; the tolerance leaves room for rounding.
    for (int k = 1; k <= 8; ++k)
        EXPECT_LT(std::abs(spectrum.getChannel(0)[k]), 1e-6f) << k;
}

TEST(FourierTransform, InverseOfForwardIsNTimesInputAndLeavesBothInputsUntouched)
{
    for (int n : {8, 512, 4096})
    {
        Signal32 const x = randomSignal(2, n, 99u);
        Signal32 const xCopy = x.extractSection(0, n);
        FourierTransform transform;
        ComplexSignal32 spectrum(2, n / 2 + 1);
        transform.forwardReal(x, spectrum);
        ComplexSignal32 const sharedSpectrum = spectrum; // another owner of the same store
        // An independent copy of the bins. Comparing the two owners with each other would miss an
        // inverse that used their common store as scratch space, as both would change together.
        std::vector<std::complex<float>> const before(spectrum.getChannel(1), spectrum.getChannel(1) + n / 2 + 1);

        Signal32 y(2, n);
        transform.inverseReal(spectrum, y);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // The tolerance grows with n like the unscaled result does: for n = 4096 it is
                // about 0.08 on values of up to 4096.
                ASSERT_NEAR(y.getChannel(c)[i], n * x.getChannel(c)[i], 2e-5 * n) << "n " << n << " i " << i;
                ASSERT_EQ(x.getChannel(c)[i], xCopy.getChannel(c)[i]);
            }
        // Reading a shared spectrum must not detach it, so both owners still point to the same
        // store.
        EXPECT_EQ(sharedSpectrum.getData(), spectrum.getData());
        for (int k = 0; k <= n / 2; ++k)
            ASSERT_EQ(sharedSpectrum.getChannel(1)[k], before[static_cast<std::size_t>(k)]) << k;
    }
}

TEST(FourierTransform, WritingIntoASharedOutputDetachesItFirst)
{
    Signal32 const x = randomSignal(1, 64, 4u);
    ComplexSignal32 output(1, 33);
    // Known contents are needed before sharing, so that the other owner can be checked for zeros
    // afterwards.
    output.setToZero();
    ComplexSignal32 const otherOwner = output;
    FourierTransform transform;
    transform.forwardReal(x, output);
    EXPECT_NE(output.getData(), otherOwner.getData());
    EXPECT_EQ(otherOwner.getChannel(0)[0], std::complex<float>());

    Signal32 result(1, 64, 0.0f);
    Signal32 const resultOwner = result;
    transform.inverseReal(output, result);
    // A write through the shared store would have left 64 times the input sample here.
    EXPECT_EQ(resultOwner.getChannel(0)[5], 0.0f);
}

TEST(FourierTransform, ReplansWhenTheSizeChanges)
{
    FourierTransform transform;
    EXPECT_FALSE(transform.isPlanned());
    EXPECT_EQ(transform.getSize(), 0);
    transform.allocate(1024);
    EXPECT_EQ(transform.getSize(), 1024);
    EXPECT_EQ(transform.getOrder(), 10);

    Signal32 const x = randomSignal(1, 512, 8u);
    ComplexSignal32 spectrum(1, 257);
    // No allocate(512) comes first: the call itself replaces the plan for 1024 with one for the
    // size of its input, and the order follows, 2^9 = 512.
    transform.forwardReal(x, spectrum);
    EXPECT_EQ(transform.getSize(), 512);
    EXPECT_EQ(transform.getOrder(), 9);
    auto const reference = naiveDft(x.getChannel(0), 512);
    for (int k = 0; k <= 256; ++k)
        ASSERT_NEAR(std::abs(std::complex<double>(spectrum.getChannel(0)[k]) - reference[k]), 0.0, 1e-4) << k;

    // The inverse derives its size from the bin count: 33 bins → 64 points.
    ComplexSignal32 small(1, 33);
    // With all bins at one, sample 0 sums bins 0 and 32 once and the 31 between them twice, for
    // their mirrored halves: 2 + 62 = 64.
    small.setToValue({1.0f, 0.0f});
    Signal32 out(1, 64);
    transform.inverseReal(small, out);
    EXPECT_EQ(transform.getSize(), 64);
    EXPECT_NEAR(out.getChannel(0)[0], 64.0f, 1e-4);
}

TEST(FourierTransform, PlannedTransformsAllocateNothing)
{
    FourierTransform transform;
    transform.allocate(2048);
    Signal32 const x = randomSignal(2, 2048, 1u);
    ComplexSignal32 spectrum(2, 1025);
    Signal32 y(2, 2048);
    // Read only after the plan and all buffers exist, so that the count covers the transforms
    // alone. A work buffer created on first use would show up in the first round.
    auto const before = morvane::vo::getThreadAllocationCounters().allocations;
    for (int i = 0; i < 3; ++i)
    {
        transform.forwardReal(x, spectrum);
        transform.inverseReal(spectrum, y);
    }
    EXPECT_EQ(morvane::vo::getThreadAllocationCounters().allocations, before);
}

TEST(FourierTransform, OutputsSmallerThanTheTransformAreRefused)
{
    FourierTransform transform;
    Signal32 const x = randomSignal(2, 64, 2u);
    // 64 samples in two channels need 33 bins in two channels; each output falls short in one
    // dimension only, so both checks are exercised.
    ComplexSignal32 tooFewBins(2, 32);
    ComplexSignal32 tooFewChannels(1, 33);
    EXPECT_THROW(transform.forwardReal(x, tooFewBins), std::runtime_error);
    EXPECT_THROW(transform.forwardReal(x, tooFewChannels), std::runtime_error);
    ComplexSignal32 spectrum(2, 33);
    // This valid call fills the spectrum, leaving the missing 64th sample as the only reason for
    // the next throw.
    transform.forwardReal(x, spectrum);
    Signal32 tooShort(2, 63);
    EXPECT_THROW(transform.inverseReal(spectrum, tooShort), std::runtime_error);
}

TEST(FourierTransform, ConcurrentInstancesPlanAndRunIndependently)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<double> worst(8, 0.0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &worst] {
            for (int round = 0; round < 20; ++round)
            {
                // Sizes run from 64 to 2048 and shift with thread and round: in round 0, threads 0
                // to 7 use 64, 128, 256, 512, 1024, 2048, 64 and 128. Every round builds a new
                // transform, so planning overlaps with running.
                int const n = 64 << ((t + round) % 6);
                Signal32 const x = randomSignal(1, n, static_cast<unsigned>(t * 100 + round));
                FourierTransform transform;
                ComplexSignal32 spectrum(1, n / 2 + 1);
                Signal32 y(1, n);
                transform.forwardReal(x, spectrum);
                transform.inverseReal(spectrum, y);
                for (int i = 0; i < n; ++i)
                    worst[static_cast<std::size_t>(t)] =
                        std::max(worst[static_cast<std::size_t>(t)],
                                 static_cast<double>(
                                     std::fabs(y.getChannel(0)[i] / static_cast<float>(n) - x.getChannel(0)[i])));
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The results may be read only after all threads are joined.
    for (double w : worst)
        EXPECT_LT(w, 1e-5);
}

} // namespace
