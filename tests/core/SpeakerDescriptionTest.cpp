/*
 * Checks the label, name, position and band limit that SpeakerDescription derives from a speaker
 * id, and how names pass through the global translator.
 */
#include "core/audio/SpeakerDescription.h"

#include "core/editing/Localization.h"

#include <gtest/gtest.h>

using morvane::audio::SpeakerDescription;
using morvane::audio::SpeakerId;

TEST(SpeakerDescription, TableEntries)
{
    struct Case
    {
        SpeakerId id;
        const char* label;
        const char* name;
        float x, y, z, bandLimit;
    };
    // Negative x is left, positive y is front and z = 1 is the upper layer. Only the low frequency
    // entry here has a band limit; the others carry -1. The ids 22 and -7 get the same values as
    // Undefined.
    const Case cases[] = {
        {SpeakerId::Mono, "M", "Mono", 0, 1, 0, -1},
        {SpeakerId::LowFrequencyEffects, "LFE", "Low frequency effects", 0, -1, 0, 120},
        {SpeakerId::LeftOfCenter, "LC", "Left of center", -0.5f, 1, 0, -1},
        {SpeakerId::SideRight, "SR", "Side right", 1, 0, 0, -1},
        {SpeakerId::TopRearCenter, "TRC", "Top rear center", 0, -1, 1, -1},
        {SpeakerId::TopSideRight, "TSR", "Top side right", 1, 0, 1, -1},
        {SpeakerId::Undefined, "N/A", "Undefined", 0, 0, 0, -1},
        {static_cast<SpeakerId>(22), "N/A", "Undefined", 0, 0, 0, -1},
        {static_cast<SpeakerId>(-7), "N/A", "Undefined", 0, 0, 0, -1},
    };
    for (auto const& c : cases)
    {
        const SpeakerDescription description(c.id);
        // An unknown id is kept as given and not replaced by Undefined.
        EXPECT_EQ(description.id, c.id);
        EXPECT_EQ(description.label, c.label);
        EXPECT_EQ(description.name, c.name);
        EXPECT_EQ(description.x, c.x) << c.label;
        EXPECT_EQ(description.y, c.y) << c.label;
        EXPECT_EQ(description.z, c.z) << c.label;
        EXPECT_EQ(description.bandLimit, c.bandLimit) << c.label;
    }
}

TEST(SpeakerDescription, NamesAreTranslatedExceptUndefined)
{
    auto& translator = morvane::localization::g_translator;
    translator.set([](std::string const& text) { return "<" + text + ">"; });
    const SpeakerDescription left(SpeakerId::Left);
    const SpeakerDescription undefined(SpeakerId::Undefined);
    // The translator is global, so it is emptied before the checks to leave later tests
    // unaffected. The name was translated at construction and keeps its translated text.
    translator.clear();
    EXPECT_EQ(left.name, "<Left>");
    EXPECT_EQ(left.label, "L");
    EXPECT_EQ(undefined.name, "Undefined");
}
