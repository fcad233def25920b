// The plug-in creation hook of JUCE's VST3 client.

#include "dereverb/Dereverberation.h"
#include "plugin/PlatformFolders.h"
#include "plugin/QuellumWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_shared<morvane::audio::Dereverberation>();
    auto const model = morvane::platform::findSharedData("AIModels/QuellumDialogue.rna");
    if (model.existsAsFile())
        processor->loadVoiceModel(model.getFullPathName().toStdString());
    return morvane::QuellumWrapper::create(std::move(processor)).release();
}
