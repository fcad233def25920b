#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace morvane::busLayout
{

/** What a layout is checked against: the processor's bus counts and channel limit, and
    whether it may output another channel set than it takes in. */
struct LayoutLimits
{
    /** The most input buses a layout may have. */
    int maxInputBuses = 1;
    /** The most output buses a layout may have. */
    int maxOutputBuses = 1;
    /** The most channels of the main input and of the main output set, before the host's
        own limit. */
    int maxChannels = 14;
    /** Whether the main output set may differ from the main input set. */
    bool allowChannelCountChange = false;
};

/** The file name of a host application's path without its extension ("/opt/EDIUS X/Edius.exe"
    gives "Edius"): the name the host quirks look at. Allocates: the result. */
juce::String hostNameOfPath(juce::String const& hostPath);

/** The most channels per side the host at hostPath takes: 2 in hosts named like "edius", and
    like "adobe premiere" with "cs" anywhere in the path (all ignoring case); channelLimit
    elsewhere. Allocates: the host name's text. */
int hostChannelLimit(juce::String const& hostPath, int channelLimit);

/** Whether the host at hostPath needs the same channel set on input and output whatever the
    processor allows: hosts named like "live", ignoring case. Allocates: the host name's
    text. */
bool hostNeedsEqualSets(juce::String const& hostPath);

/** Whether the set holds a channel of a named type (not a discrete one). Allocates
    nothing. */
bool hasNamedChannel(juce::AudioChannelSet const& set);

/**
 * The bus-layout rule. hostPath is the host application's path. Refused: more buses than the
 * limits; a main input or output set without channels; sets that differ while the host needs
 * equal sets or the processor allows no channel-count change; an ambisonic set; more channels
 * than the host's channel limit; a set without any channel of a named type. Depends on nothing
 * but its arguments; allocates the host name's text; takes no lock.
 */
bool isLayoutAllowed(juce::AudioProcessor::BusesLayout const& layouts, LayoutLimits const& limits,
                     juce::String const& hostPath);

} // namespace morvane::busLayout
