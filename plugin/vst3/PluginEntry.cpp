// The plug-in creation hook of JUCE's VST3 client.

#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return morvane::QuellumWrapper::create(std::make_shared<morvane::audio::QuellumProcessor>()).release();
}
