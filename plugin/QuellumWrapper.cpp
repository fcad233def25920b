#include "plugin/QuellumWrapper.h"

namespace morvane
{

juce::AudioProcessor::BusesProperties QuellumWrapper::buses()
{
    return juce::AudioProcessor::BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

std::unique_ptr<QuellumWrapper> QuellumWrapper::create(std::shared_ptr<audio::BaseAudioProcessor> processor)
{
    juce::String const name = quellumDisplayName;
    return std::make_unique<QuellumWrapper>(std::move(processor), name, name, quellumPluginCode, quellumVersion,
                                            quellumChannelLimit, buses());
}

} // namespace morvane
