#pragma once

// A processor built like the plug-in's own: the dereverberation engine with its 29 parameters,
// the early-reflection curves as custom data, and the settings manager, over preset folders
// in a temporary tree.

#include "core/audio/BaseCustomData.h"
#include "dereverb/Dereverberation.h"
#include "plugin/PlatformFolders.h"
#include "plugin/PresetCustomData.h"
#include "plugin/ProcessorSettingsManager.h"
#include "tests/support/TemporaryRoots.h"

#include <mutex>
#include <vector>

namespace morvane::testing
{

class SettingsTestProcessor : public audio::Dereverberation,
                              public audio::BaseCustomData,
                              public ProcessorSettingsManager
{
public:
    /** Bytes 00..0f. */
    static constexpr UUID identifier{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

    SettingsTestProcessor() { initialiseSettingsManager(*this); }

    UUID getUniqueIdentifier() override { return identifier; }

    bool getCustomDataElements(std::vector<audio::ProcessorDataElement>& elements) override
    {
        if (getParameterValue(erModeIndex) != static_cast<float>(Enabled))
            return false;
        elements.push_back(PresetCustomData::writeEarlyReflectionMagnitudes(erEstimate));
        return true;
    }

    bool setCustomDataElements(std::vector<audio::ProcessorDataElement> const& elements) override
    {
        ++customDataCalls;
        for (auto const& element : elements)
        {
            if (auto curves = PresetCustomData::readEarlyReflectionMagnitudes(element))
            {
                std::lock_guard lock(getProcessLock());
                erEstimate = *curves;
                updateChannelFormat();
                updateErFilter();
            }
        }
        return true;
    }

    /** Every parameter value, in index order. */
    std::vector<float> values()
    {
        std::vector<float> result;
        for (int i = 0; i < getNumOfParameters(); ++i)
            result.push_back(getParameterValue(i));
        return result;
    }

    /** The learned curves as plain numbers: channels, bins, then every value. */
    std::vector<float> curve() const
    {
        std::vector<float> result{static_cast<float>(erEstimate.getNumChannels()),
                                  static_cast<float>(erEstimate.getNumSamples())};
        for (int c = 0; c < erEstimate.getNumChannels(); ++c)
            result.insert(result.end(), erEstimate.getChannel(c),
                          erEstimate.getChannel(c) + erEstimate.getNumSamples());
        return result;
    }

    /** Installs curves of channels × bins whose values follow from seed, in "ER mode" 2. */
    void learnCurve(int channels, int bins, float seed)
    {
        audio::Signal32 curves(channels, bins);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < bins; ++n)
                curves.getChannel(c)[n] = seed + 0.001f * static_cast<float>(c * bins + n);
        setParameterValue(erModeIndex, static_cast<float>(Enabled), nullptr, false);
        std::lock_guard lock(getProcessLock());
        erEstimate = curves;
    }

    std::size_t undoSize() const { return getUndoHistorySize(); }
    std::size_t redoSize() const { return getRedoHistorySize(); }
    juce::String presetName() const { return getCurrentPresetName(); }

    // Both bases take listeners; their kinds tell the overloads apart.
    using audio::BaseAudioProcessor::addListener;
    using audio::BaseAudioProcessor::removeListener;
    using ProcessorSettingsManager::addListener;
    using ProcessorSettingsManager::removeListener;

    using ProcessorSettingsManager::appendUndoSnapshot;
    using ProcessorSettingsManager::excludeParameterFromPresets;

    int customDataCalls = 0;
};

/** Counts the names a settings manager announces. */
struct NameRecorder : ProcessorSettingsManager::Listener
{
    void presetNameChanged(juce::String const& name) override { names.add(name); }
    juce::StringArray names;
};

/** Counts settingsChanged and the gestures of a processor. */
struct SettingsRecorder : audio::BaseAudioProcessor::Listener
{
    void settingsChanged() override { ++settings; }
    void parameterStartGesture(int) override { ++gestures; }
    int settings = 0;
    int gestures = 0;
};

} // namespace morvane::testing
