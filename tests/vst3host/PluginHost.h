#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace quellum::testing
{

/** The built plug-in bundle. */
juce::String pluginBundlePath();

/** Loads the first plug-in of a bundle in-process through JUCE's VST3 hosting, prepared
    for stereo at sampleRate with blocks of up to blockSize. Fails the test (null result)
    when the bundle does not load. Message thread (the test's main thread). */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::String const& bundlePath, double sampleRate = 48000.0,
                                                      int blockSize = 512);

/** Runs the host's message loop until done() holds or timeoutMs passed; returns done(). */
bool pumpMessagesUntil(std::function<bool()> const& done, int timeoutMs = 2000);

/** The host-side parameter of the plug-in's processor parameter index (host parameters
    follow the processor's order; the framework's own bypass parameter comes last). */
juce::AudioProcessorParameter& hostParameter(juce::AudioPluginInstance& plugin, int index);

/** Sets a processor parameter through the host, by its own (not normalised) value. */
void setPlainValue(juce::AudioPluginInstance& plugin, int index, float plainValue);

} // namespace quellum::testing
