/*
 * Checks the rule that decides, from a bus layout, a set of limits and the path of the host
 * program, whether a processor takes the layout. A table of cases runs first with default limits,
 * where an accepted layout has one input and one output bus holding the same set of named
 * speakers. A copy of the limits with channel-count changes allowed then goes through the rule
 * with different host paths. The host is just a string here, so no host has to be installed.
 */
#include "plugin/BusLayoutRule.h"

#include <gtest/gtest.h>

namespace busLayout = morvane::busLayout;
using Set = juce::AudioChannelSet;

namespace
{

// A disabled set still adds a bus here, so "disabled output" has one output bus without channels,
// while "no output bus" has an empty bus list and is built by hand below.
juce::AudioProcessor::BusesLayout layoutOf(Set const& input, Set const& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    return layout;
}

// Takes consecutive speaker types from left onwards, so channels(2) is left and right, and
// channels(14) and channels(15) differ by one named speaker at the accepted limit.
Set channels(int n)
{
    Set set;
    for (int i = 0; i < n; ++i)
        set.addChannel(static_cast<Set::ChannelType>(Set::left + i)); // named types 1 .. n
    return set;
}

} // namespace

TEST(BusLayoutRule, FollowsTheLayoutRuleAndTheHostQuirks)
{
    busLayout::LayoutLimits const limits;
    auto const stereo = layoutOf(Set::stereo(), Set::stereo());
    auto const surround = layoutOf(Set::create5point1(), Set::create5point1());
    struct Case
    {
        char const* name;
        juce::AudioProcessor::BusesLayout layout;
        char const* hostPath;
        bool accepted;
    };
    // The first input still equals the output, so the extra bus alone can get this layout refused.
    juce::AudioProcessor::BusesLayout twoInputs = stereo;
    twoInputs.inputBuses.add(Set::stereo());
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add(Set::stereo());

    // Neighbouring rows mostly differ in one thing. LCR and LRS both have three channels, so
    // comparing counts would not be enough. The two Premiere rows share the executable's name and
    // differ in the folder, which must therefore be looked at, whereas for Edius the file name
    // decides, in any letter case.
    Case const cases[] = {
        {"stereo", stereo, "/usr/bin/host", true},
        {"14 named channels", layoutOf(channels(14), channels(14)), "/usr/bin/host", true},
        {"15 channels", layoutOf(channels(15), channels(15)), "/usr/bin/host", false},
        {"stereo in, mono out", layoutOf(Set::stereo(), Set::mono()), "/usr/bin/host", false},
        {"mono in, stereo out", layoutOf(Set::mono(), Set::stereo()), "/usr/bin/host", false},
        {"same count, other speakers", layoutOf(Set::createLCR(), Set::createLRS()), "/usr/bin/host", false},
        {"discrete only", layoutOf(Set::discreteChannels(4), Set::discreteChannels(4)), "/usr/bin/host", false},
        {"ambisonic", layoutOf(Set::ambisonic(1), Set::ambisonic(1)), "/usr/bin/host", false},
        {"no output bus", noOutput, "/usr/bin/host", false},
        {"disabled output", layoutOf(Set::stereo(), Set::disabled()), "/usr/bin/host", false},
        {"two input buses", twoInputs, "/usr/bin/host", false},
        {"Edius stereo", stereo, "C:/Program Files/Grass Valley/EDIUS.exe", true},
        {"Edius 5.1", surround, "/opt/eDiUs X/edius", false},
        {"Premiere CS 5.1", surround, "/opt/Adobe/CS6/Adobe Premiere Pro.exe", false},
        {"Premiere 5.1", surround, "/opt/Adobe/2024/Adobe Premiere Pro.exe", true},
        {"5.1 elsewhere", surround, "/usr/bin/host", true},
        {"Edius only in a folder's name", surround, "/opt/EDIUS/host", true},
        {"Live, equal sets", stereo, "/opt/Ableton Live 11.exe", true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(busLayout::isLayoutAllowed(c.layout, limits, c.hostPath), c.accepted) << c.name;

    // A processor that allows channel-count changes accepts differing sets, except in Live
    // (the host's own name, not a folder's).
    auto changing = limits;
    // The table refuses the same mono-to-stereo pair with this flag at its default, so the flag
    // alone explains why it is accepted next.
    changing.allowChannelCountChange = true;
    auto const monoToStereo = layoutOf(Set::mono(), Set::stereo());
    EXPECT_TRUE(busLayout::isLayoutAllowed(monoToStereo, changing, "/usr/bin/host"));
    EXPECT_FALSE(busLayout::isLayoutAllowed(monoToStereo, changing, "/opt/Live.exe"));
    EXPECT_TRUE(busLayout::isLayoutAllowed(monoToStereo, changing, "/opt/Live/host"));
}
