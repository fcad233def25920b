/*
 * Checks how a converter derives a mix matrix from the speaker positions of two formats and
 * applies it to blocks. The matrix is a signal with one channel per output and one sample per
 * input, so row o holds the weights that build output o. setFormat computes it, setMixMatrix
 * replaces it, and process uses whichever is current. Formats with different sample rates are
 * refused, after which process returns silence.
 */
#include "core/audio/ChannelFormatConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using morvane::audio::AudioFormat;
using morvane::audio::BaseAudioProcessor;
using morvane::audio::ChannelFormatConversion;
using morvane::audio::Signal32;
using morvane::audio::SpeakerId;

namespace
{

using S = SpeakerId;
using Matrix = std::vector<std::vector<float>>;

// Speaker order matters, as it fixes the channel order and with it the rows and columns of the
// matrix.
AudioFormat format(std::vector<SpeakerId> speakers, double rate = 48000.0)
{
    return AudioFormat(std::move(speakers), rate);
}

Signal32 randomBlock(int channels, int samples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannel(c)[i] = dist(rng);
    return s;
}

// Counts notifications, which lets a test tell a real format change from a repeated setFormat
// call.
struct FormatChangeCounter : BaseAudioProcessor::Listener
{
    int count = 0;
    void formatChanged(AudioFormat const&, AudioFormat const&) override { ++count; }
};

} // namespace

TEST(ChannelFormatConversionTest, PositionWeightsFollowSpeakerCoordinates)
{
    float const third = 1.0f / 3.0f;
    struct Case
    {
        std::string name;
        std::vector<SpeakerId> in;
        std::vector<SpeakerId> out;
        Matrix expected;
    };
    // The weights of a row add up to 1, or to 0 for an output that gets nothing. Left, centre and
    // left surround thus enter the left output with 1/3 each, while mono goes to both sides at
    // full weight.
    std::vector<Case> const cases = {
        {"stereo to stereo", {S::Left, S::Right}, {S::Left, S::Right}, {{1, 0}, {0, 1}}},
        {"mono to stereo", {S::Mono}, {S::Left, S::Right}, {{1}, {1}}},
        {"L R C LS RS to stereo",
         {S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround},
         {S::Left, S::Right},
         {{third, 0, third, third, 0}, {0, third, third, 0, third}}},
        // The output has depth, so the rear speakers get nothing from the front.
        {"stereo to L R C LS RS",
         {S::Left, S::Right},
         {S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround},
         {{1, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}},
    };
    for (auto const& c : cases)
    {
        ChannelFormatConversion conversion;
        ASSERT_TRUE(conversion.setFormat(format(c.in), format(c.out))) << c.name;
        Signal32 const m = conversion.getMixMatrix();
        // The sizes are asserted first because the loops below index the matrix by the expected
        // dimensions.
        ASSERT_EQ(m.getNumChannels(), static_cast<int>(c.out.size())) << c.name;
        ASSERT_EQ(m.getNumSamples(), static_cast<int>(c.in.size())) << c.name;
        for (std::size_t o = 0; o < c.out.size(); ++o)
            for (std::size_t i = 0; i < c.in.size(); ++i)
                EXPECT_NEAR(m.getChannel(static_cast<int>(o))[i], c.expected[o][i], 1e-7)
                    << c.name << ": output " << o << ", input " << i;
    }
}

TEST(ChannelFormatConversionTest, StaleSpeakerDescriptionsAreRebuilt)
{
    AudioFormat in = format({S::Left, S::Right});
    in.updateSpeakerDescriptions();
    // The id changes after the descriptions were built, so these still describe a right speaker.
    // Using them would give the identity matrix; the current ids put both inputs on the left,
    // hence 0.5 and 0.5 there and nothing on the right.
    in.setSpeakerId(1, S::LeftSurround);
    ChannelFormatConversion conversion;
    ASSERT_TRUE(conversion.setFormat(in, format({S::Left, S::Right})));
    Signal32 const m = conversion.getMixMatrix();
    EXPECT_FLOAT_EQ(m.getChannel(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(m.getChannel(0)[1], 0.5f);
    EXPECT_FLOAT_EQ(m.getChannel(1)[0], 0.0f);
    EXPECT_FLOAT_EQ(m.getChannel(1)[1], 0.0f);
}

TEST(ChannelFormatConversionTest, ProcessMixesThroughTheMatrix)
{
    ChannelFormatConversion conversion;
    ASSERT_TRUE(conversion.setFormat(format({S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround}),
                                     format({S::Left, S::Right})));
    Signal32 const x = randomBlock(5, 257, 1);
    Signal32 const y = conversion.process(x, false);
    ASSERT_EQ(y.getNumChannels(), 2);
    ASSERT_EQ(y.getNumSamples(), 257);
    for (int t = 0; t < 257; ++t)
    {
        auto at = [&](int c) { return x.getChannel(c)[t]; };
        EXPECT_NEAR(y.getChannel(0)[t], (at(0) + at(2) + at(3)) / 3.0f, 1e-6f) << t;
        EXPECT_NEAR(y.getChannel(1)[t], (at(1) + at(2) + at(4)) / 3.0f, 1e-6f) << t;
    }

    // With the second argument true the block is handed back unmixed.
    Signal32 const bypassed = conversion.process(x, true);
    EXPECT_EQ(bypassed.getData(), x.getData());
}

TEST(ChannelFormatConversionTest, MidSideMatrixAppliedTwiceIsTheIdentity)
{
    ChannelFormatConversion conversion;
    ASSERT_TRUE(conversion.setFormat(format({S::Left, S::Right}), format({S::Left, S::Right})));
    // With a = 0.7071 the rows are (a, a) and (a, -a). Applied twice, the diagonal is 2 * a * a =
    // 1 and the rest cancels: (1, 0) becomes (0.7071, 0.7071) and then (1, 0) again.
    Signal32 midSide(2, 2);
    midSide.getChannel(0)[0] = 0.70710677f;
    midSide.getChannel(0)[1] = 0.70710677f;
    midSide.getChannel(1)[0] = 0.70710677f;
    midSide.getChannel(1)[1] = -0.70710677f;
    // This comes after setFormat, which fills in a matrix of its own from the speaker positions.
    conversion.setMixMatrix(midSide);

    Signal32 const x = randomBlock(2, 480, 2);
    Signal32 const ms = conversion.process(x, false);
    for (int t = 0; t < 480; ++t)
    {
        EXPECT_NEAR(ms.getChannel(0)[t], 0.70710677f * (x.getChannel(0)[t] + x.getChannel(1)[t]), 1e-6f) << t;
        EXPECT_NEAR(ms.getChannel(1)[t], 0.70710677f * (x.getChannel(0)[t] - x.getChannel(1)[t]), 1e-6f) << t;
    }
    Signal32 const back = conversion.process(ms, false);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 480; ++t)
            EXPECT_NEAR(back.getChannel(c)[t], x.getChannel(c)[t], 1e-6f) << "channel " << c << " sample " << t;
}

TEST(ChannelFormatConversionTest, RefusedRatePairStaysRefusedWhenSetAgain)
{
    ChannelFormatConversion conversion;
    FormatChangeCounter counter;
    conversion.addListener(&counter);
    AudioFormat const in = format({S::Left, S::Right}, 44100.0);
    AudioFormat const out = format({S::Left, S::Right, S::Center}, 48000.0);

    // A refused pair is still stored and announced to listeners once; only the return value and
    // the empty matrix tell that no conversion is possible.
    EXPECT_FALSE(conversion.setFormat(in, out));
    EXPECT_EQ(conversion.getInputFormat(), in);
    EXPECT_EQ(conversion.getOutputFormat(), out);
    EXPECT_EQ(counter.count, 1);
    // The formats are unchanged now, so no listener is called, but the result must still be false
    // rather than success for having nothing to do.
    EXPECT_FALSE(conversion.setFormat(in, out));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(conversion.getMixMatrix().getNumChannels(), 0);

    // Without a matrix the output still has the three channels of the output format, filled with
    // zeros.
    Signal32 const y = conversion.process(randomBlock(2, 64, 3), false);
    ASSERT_EQ(y.getNumChannels(), 3);
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < 64; ++t)
            ASSERT_EQ(y.getChannel(c)[t], 0.0f) << c << " " << t;

    // Matching rates end the refusal: the first call notifies and builds three rows, the repeat
    // succeeds without a second notification.
    AudioFormat const matching = format({S::Left, S::Right, S::Center}, 44100.0);
    EXPECT_TRUE(conversion.setFormat(in, matching));
    EXPECT_TRUE(conversion.setFormat(in, matching));
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(conversion.getMixMatrix().getNumChannels(), 3);
    // Locals are destroyed in reverse order, so the counter goes before the conversion; removing
    // it first leaves no pointer to a dead listener.
    conversion.removeListener(&counter);
}
