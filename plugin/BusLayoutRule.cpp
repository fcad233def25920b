/*
 * Decides whether a bus layout is acceptable through a chain of refusals in isLayoutAllowed,
 * ending with the named-channel test. Host quirks are recognised by text in the host's path. Buses
 * beyond the main pair are only counted; their channel sets are not looked at.
 */
#include "plugin/BusLayoutRule.h"

namespace morvane::busLayout
{

juce::String hostNameOfPath(juce::String const& hostPath)
{
    // Cutting the directories first keeps a dot in a folder name from being taken for the
    // extension: "/apps/v1.2/Host" gives "Host".
    auto const name = hostPath.fromLastOccurrenceOf("/", false, false);
    return name.containsChar('.') ? name.upToLastOccurrenceOf(".", false, false) : name;
}

int hostChannelLimit(juce::String const& hostPath, int channelLimit)
{
    auto const hostName = hostNameOfPath(hostPath);
    if (hostName.containsIgnoreCase("edius") ||
        (hostName.containsIgnoreCase("adobe premiere") && hostPath.containsIgnoreCase("cs")))
        return 2;
    return channelLimit;
}

bool hostNeedsEqualSets(juce::String const& hostPath)
{
    return hostNameOfPath(hostPath).containsIgnoreCase("live");
}

bool hasNamedChannel(juce::AudioChannelSet const& set)
{
    for (int i = 0; i < set.size(); ++i)
        if (set.getTypeOfChannel(i) < juce::AudioChannelSet::discreteChannel0)
            return true;
    return false;
}

bool isLayoutAllowed(juce::AudioProcessor::BusesLayout const& layouts, LayoutLimits const& limits,
                     juce::String const& hostPath)
{
    if (layouts.inputBuses.size() > limits.maxInputBuses || layouts.outputBuses.size() > limits.maxOutputBuses)
        return false;

    auto const input = layouts.getMainInputChannelSet();
    auto const output = layouts.getMainOutputChannelSet();
    if (input.size() == 0 || output.size() == 0)
        return false;
    // Compares channel types and not just counts, so two different six-channel sets also count as
    // a change.
    if (input != output && (hostNeedsEqualSets(hostPath) || !limits.allowChannelCountChange))
        return false;
    // The order is -1 for a set that is not ambisonic, so order 0 is refused too.
    if (input.getAmbisonicOrder() >= 0 || output.getAmbisonicOrder() >= 0)
        return false;
    int const limit = hostChannelLimit(hostPath, limits.maxChannels);
    if (input.size() > limit || output.size() > limit)
        return false;
    return hasNamedChannel(input) && hasNamedChannel(output);
}

} // namespace morvane::busLayout
