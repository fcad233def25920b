/*
 * Tests how an audio format maps channel counts to speakers, compares with other formats and
 * shares its descriptions between copies. Speaker ids and descriptions are parallel lists;
 * creating a default mapping fills both, while setting a single id leaves the descriptions behind
 * until they are updated.
 */
#include "core/audio/AudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using morvane::audio::AudioFormat;
using morvane::audio::SpeakerId;

TEST(AudioFormat, DefaultLayoutsForOneToTenChannels)
{
    // Entry n - 1 belongs to n channels. Seven channels have no LFE and eight do; nine and ten are
    // those two layouts with TSL and TSR added.
    const char* expected[] = {
        "M",
        "L R",
        "L R C",
        "L R LS RS",
        "L R C LS RS",
        "L R C LFE LS RS",
        "L R C LS RS SL SR",
        "L R C LFE LS RS SL SR",
        "L R C LS RS SL SR TSL TSR",
        "L R C LFE LS RS SL SR TSL TSR",
    };
    for (int n = 1; n <= 10; ++n)
    {
        AudioFormat format;
        format.createDefaultChannelMapping(n);
        ASSERT_EQ(format.getNumOfChannels(), n);
        ASSERT_EQ(format.descriptions.size(), static_cast<std::size_t>(n));
        std::string labels;
        for (int c = 0; c < n; ++c)
        {
            auto const& description = *format.descriptions[static_cast<std::size_t>(c)];
            EXPECT_EQ(description.id, format.speakers[static_cast<std::size_t>(c)]) << n << ":" << c;
            labels += (c ? " " : "") + description.label;
            // Only the low-frequency channel has a band limit, which occurs here for 6, 8 and 10
            // channels; -1 marks the others.
            const float expectedLimit = description.id == SpeakerId::LowFrequencyEffects ? 120.0f : -1.0f;
            EXPECT_EQ(description.bandLimit, expectedLimit) << n << ":" << c;
        }
        EXPECT_EQ(labels, expected[n - 1]) << n;
    }
}

TEST(AudioFormat, OtherCountsKeepTheIdsAndNewEntriesAreUndefined)
{
    AudioFormat format({SpeakerId::Left, SpeakerId::Right}, 44100.0);
    // Twelve channels have no default layout: the two existing ids stay in front and the added
    // entries are undefined. Zero and negative counts both end in an empty format.
    format.createDefaultChannelMapping(12);
    ASSERT_EQ(format.getNumOfChannels(), 12);
    EXPECT_EQ(format.speakers[0], SpeakerId::Left);
    EXPECT_EQ(format.speakers[11], SpeakerId::Undefined);
    EXPECT_EQ(format.descriptions[11]->label, "N/A");

    format.createDefaultChannelMapping(0);
    EXPECT_EQ(format.getNumOfChannels(), 0);
    format.createDefaultChannelMapping(-3);
    EXPECT_EQ(format.getNumOfChannels(), 0);
}

TEST(AudioFormat, WithNumOfChannelsKeepsTheRate)
{
    AudioFormat stereo;
    stereo.sampleRate = 48000.0;
    stereo.createDefaultChannelMapping(2);
    // The result is a new format with the default mapping for its count, so its channel is Mono
    // rather than the former Left, and the source stays stereo.
    const auto mono = stereo.withNumOfChannels(1);
    ASSERT_EQ(mono.getNumOfChannels(), 1);
    EXPECT_EQ(mono.speakers[0], SpeakerId::Mono);
    EXPECT_EQ(mono.sampleRate, 48000.0);
    EXPECT_EQ(stereo.getNumOfChannels(), 2);
    EXPECT_EQ(stereo.descriptions[0]->label, "L");
}

TEST(AudioFormat, EqualityComparesRateAndSpeakersAndNeverNan)
{
    const AudioFormat a({SpeakerId::Left, SpeakerId::Right}, 48000.0);
    EXPECT_TRUE(a == AudioFormat({SpeakerId::Left, SpeakerId::Right}, 48000.0));
    EXPECT_FALSE(a == AudioFormat({SpeakerId::Right, SpeakerId::Left}, 48000.0));
    EXPECT_FALSE(a == AudioFormat({SpeakerId::Left, SpeakerId::Right}, 44100.0));
    EXPECT_FALSE(a == AudioFormat({SpeakerId::Left}, 48000.0));
    // NaN compares unequal to itself, so a format with such a rate does not even equal itself.
    const AudioFormat nanRate({SpeakerId::Left}, std::nan(""));
    EXPECT_FALSE(nanRate == nanRate);
}

TEST(AudioFormat, CopiesShareDescriptionsUntilRebuilt)
{
    AudioFormat format;
    format.createDefaultChannelMapping(2);
    const AudioFormat copy = format;
    EXPECT_EQ(copy.descriptions[0], format.descriptions[0]);

    // Only the id changes here. Index 5 lies beyond the two channels and must be tolerated.
    format.setSpeakerId(1, SpeakerId::Center);
    format.setSpeakerId(5, SpeakerId::Center);
    EXPECT_EQ(format.speakers[1], SpeakerId::Center);
    EXPECT_EQ(format.descriptions[1]->id, SpeakerId::Right);
    // The update has to replace the description object rather than edit it, because the copy still
    // points to the old one and must keep Right.
    format.updateSpeakerDescriptions();
    EXPECT_EQ(format.descriptions[1]->id, SpeakerId::Center);
    EXPECT_EQ(copy.descriptions[1]->id, SpeakerId::Right);
}
