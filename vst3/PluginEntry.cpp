// The plug-in creation hook of JUCE's VST3 client.

#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"
#include "vst3/CreatedWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Each thread has its own pointer, null until a wrapper is created on that thread.
thread_local morvane::ProcessorWrapper* morvane::vst3::createdWrapper = nullptr;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto wrapper = morvane::QuellumWrapper::create(std::make_shared<morvane::audio::QuellumProcessor>());
    // Must come before release(), after which get() returns null.
    morvane::vst3::createdWrapper = wrapper.get();
    // Ownership passes to the caller; createdWrapper stays valid only while the caller keeps the
    // object.
    return wrapper.release();
}
