/*
 * Checks the Hann windows that WindowFunctions generates: known values for a tiny length, the
 * shape at several lengths, and the result when the length is zero or negative. Each test
 * generates its own windows, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "core/audio/WindowFunctions.h"

using morvane::audio::Signal32;
using morvane::audio::WindowFunctions;

TEST(WindowFunctions, HannOfFourHasTheKnownValuesInEveryChannel)
{
    Signal32 const w = WindowFunctions::generateHanningWindow(2, 4);
    ASSERT_EQ(w.getNumChannels(), 2);
    ASSERT_EQ(w.getNumSamples(), 4);
    // These are 0.5 - 0.5 * cos(2 * pi * (i + 0.5) / 4): for i = 0 the cosine is 0.7071, which
    // gives 0.1464.
    float const expected[] = {0.1464466f, 0.8535534f, 0.8535534f, 0.1464466f};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(w.getChannel(c)[i], expected[i], 1e-7) << c << " " << i;
}

TEST(WindowFunctions, HannIsSymmetricPositiveAndSumsToOneAtHalfOverlap)
{
    for (int n : {2, 16, 1024, 2048})
    {
        Signal32 const w = WindowFunctions::generateHanningWindow(1, n);
        float const* v = w.getChannel(0);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(v[i], v[n - 1 - i]) << n << " " << i;
            ASSERT_GT(v[i], 0.0f);
        }
        // Samples half a window apart must add up to 1, so that half-overlapped frames sum without
        // ripple.
        for (int i = 0; i < n / 2; ++i)
            ASSERT_NEAR(v[i] + v[i + n / 2], 1.0f, 1e-7) << n << " " << i;
    }
}

TEST(WindowFunctions, NonPositiveLengthGivesChannelsWithoutSamples)
{
    Signal32 const w = WindowFunctions::generateHanningWindow(3, 0);
    EXPECT_EQ(w.getNumChannels(), 3);
    EXPECT_EQ(w.getNumSamples(), 0);
    EXPECT_EQ(WindowFunctions::generateHanningWindow(2, -4).getNumSamples(), 0);
}
