/*
 * Runs the SSE kernels, and the AVX2 ones where usesAvx2() allows, against plain scalar loops that
 * restate the same formulas. Each form goes through three stages for each length: the copy stage
 * yields the magnitudes, the conventional stage updates its tracking state from them, and the mix
 * stage applies a gain to the same spectrum and magnitudes. Apart from the magnitude sum, results
 * must match exactly, so regrouping the scalar arithmetic can break the test through rounding
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dereverb/DereverberationKernels.h"

namespace morvane::audio::kernels
{
namespace
{

// Both instruction-set forms against a scalar reference of the same formulas, over lengths
// that leave every possible tail.
std::vector<float> randomValues(int n, float low, float high, unsigned seed)
{
    // A fixed seed gives both forms identical input; callers pass a different seed for each array
    // so that the arrays are not copies of one another.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(low, high);
    std::vector<float> values(static_cast<size_t>(n));
    for (float& v : values)
        v = uniform(generator);
    return values;
}

float clampUnit(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

// Function pointers to one instruction set's three kernels, so that a single test body can drive
// either set. The name only labels failures.
struct Form
{
    char const* name;
    float (*copy)(float const*, float*, float*, int);
    void (*conventional)(ConventionalStep, bool, bool, float const*, float*, float*, float*, float*, int);
    void (*mix)(MixGains, bool, float const*, float*, float const*, float const*, float const*, float const*, float*,
                float*, int);
};

std::vector<Form> forms()
{
    std::vector<Form> result{{"sse", sse::copyWithMagnitudes, sse::conventionalBins, sse::mixBins}};
    if (usesAvx2())
        result.push_back({"avx2", avx2::copyWithMagnitudes, avx2::conventionalBins, avx2::mixBins});
    return result;
}

TEST(DereverberationKernels, MatchTheScalarFormulasForEveryTail)
{
    ConventionalStep const step{0.3f, 0.07f, 0.25f, 0.02f};
    MixGains const gains{0.6f, 1.2f, 0.4f};
    for (Form const& form : forms())
        for (int n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 1025})
        {
            SCOPED_TRACE(::testing::Message() << form.name << ", " << n << " bins");
            std::vector<float> const spectrum = randomValues(2 * n, -1.0f, 1.0f, 1);
            std::vector<float> copy(2 * static_cast<size_t>(n));
            std::vector<float> magnitude(static_cast<size_t>(n));
            float const sum = form.copy(spectrum.data(), copy.data(), magnitude.data(), n);
            double expectedSum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                float const re = spectrum[2 * i];
                float const im = spectrum[2 * i + 1];
                ASSERT_EQ(copy[2 * i], re) << i;
                ASSERT_EQ(copy[2 * i + 1], im) << i;
                ASSERT_EQ(magnitude[i], std::sqrt(re * re + im * im)) << i;
                expectedSum += magnitude[i];
            }
            // The reference adds up in double while the kernel returns a float, so the sum gets a
            // relative tolerance, plus a small absolute one for sums near zero.
            EXPECT_NEAR(sum, expectedSum, 1e-4 * expectedSum + 1e-6);

            std::vector<float> ratio = randomValues(n, -0.2f, 1.0f, 2);
            std::vector<float> envelope = randomValues(n, 0.0f, 1.0f, 3);
            std::vector<float> smooth = randomValues(n, 0.0f, 1.0f, 4);
            std::vector<float> mask(static_cast<size_t>(n));
            // The kernel overwrites ratio, envelope and smooth in place; the scalar formulas need
            // the values from before the call.
            std::vector<float> r0 = ratio, e0 = envelope, s0 = smooth;
            form.conventional(step, false, false, magnitude.data(), ratio.data(), envelope.data(), smooth.data(),
                              mask.data(), n);
            for (int i = 0; i < n; ++i)
            {
                float const m = magnitude[i];
                // The tiny addend keeps the division finite at zero magnitude, and the floor
                // limits how far an envelope above the magnitude pulls: m = 0.5 with e0 = 0.7
                // gives -0.4, held at -0.2.
                float const q = std::max((m - e0[i]) / (m + 1e-12f), -0.2f);
                float const e = q - r0[i];
                float const tracked = r0[i] + std::max(e, 0.0f) * step.attack + std::min(e, 0.0f) * step.release;
                float const f = m * step.level - e0[i];
                // A rising envelope jumps to m * level at once, while a falling one covers only
                // the fraction step.fall of the distance.
                float raised = e0[i] + std::max(f, 0.0f) + step.fall * std::min(f, 0.0f);
                float const slow = 0.7f * s0[i] + 0.3f * m;
                // Pulls the envelope down once 0.7 of it exceeds the slow average: raised = 1.0
                // with slow = 0.5 loses 0.2 and ends at 0.8.
                raised = raised - std::max(0.7f * raised - slow, 0.0f);
                ASSERT_EQ(ratio[i], tracked) << i;
                ASSERT_EQ(smooth[i], slow) << i;
                ASSERT_EQ(envelope[i], raised) << i;
                // The ratio is stored unclamped and limited only for the mask, so a tracked value
                // of -0.1 gives a mask of 1.
                ASSERT_EQ(mask[i], 1.0f - clampUnit(tracked)) << i;
            }

            std::vector<float> const incoming = randomValues(n, 0.0f, 1.0f, 5);
            std::vector<float> smoothed = randomValues(n, -0.1f, 1.1f, 6);
            std::vector<float> const before = smoothed;
            std::vector<float> const emphasis = randomValues(n, 0.4f, 2.5f, 7);
            std::vector<float> out(2 * static_cast<size_t>(n));
            std::vector<float> published(static_cast<size_t>(n));
            form.mix(gains, true, incoming.data(), smoothed.data(), nullptr, emphasis.data(), magnitude.data(),
                     spectrum.data(), out.data(), published.data(), n);
            for (int i = 0; i < n; ++i)
            {
                float const d = incoming[i] - before[i];
                float const updated = before[i] + std::max(d, 0.0f) + gains.follow * std::min(d, 0.0f);
                float const weight = clampUnit(updated);
                // Emphasis above 1 can push the dry part below zero, hence the clamp: weight 0.5
                // with emphasis 2.5 gives -0.25, so only weight * reverb remains.
                float const gain = clampUnit(1.0f - emphasis[i] * weight) * gains.dry + weight * gains.reverb;
                ASSERT_EQ(smoothed[i], updated) << i;
                ASSERT_EQ(published[i], magnitude[i] * gain) << i;
                ASSERT_EQ(out[2 * i], spectrum[2 * i] * gain) << i;
                ASSERT_EQ(out[2 * i + 1], spectrum[2 * i + 1] * gain) << i;
            }
        }
}

} // namespace
} // namespace morvane::audio::kernels
