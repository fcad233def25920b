#pragma once

#include "core/audio/BaseCustomData.h"
#include "dereverb/Dereverberation.h"
#include "plugin/ProcessorSettingsManager.h"
#include "plugin/VoiceModelLoader.h"

#include <juce_core/juce_core.h>

namespace morvane::audio
{

/**
 * The one processor of a plug-in instance: the dereverberation engine, the custom data that
 * carry its learned early-reflection curves through every saved state, and the settings
 * manager (presets, A/B, undo and redo) of this same object.
 *
 * Construction places the preset folders, builds the preset tree and loads the Voice model
 * from the first shipped-data folder whose "AIModels/QuellumDialogue.rna" loads (bundle, then
 * machine, then user data folder; VoiceModelLoader), splicing the sensitivity control layer
 * after "uconv0". Each refused file and, when none loads, the places tried go to stderr. With
 * no model the engine keeps its pass-through network and a null control layer: the instance
 * works, Voice mode passes the audio, and hasVoiceModel() tells the editor so.
 */
class QuellumProcessor : public Dereverberation, public BaseCustomData, public ProcessorSettingsManager
{
public:
    /** The processor's identifier: the same in every instance and build; presets of the
        plug-in carry it. */
    static constexpr UUID m_uuid{0x5d, 0x3b, 0x8e, 0x61, 0x2a, 0x47, 0x4c, 0x19,
                                 0x9f, 0x0e, 0x71, 0xc4, 0xd2, 0x36, 0xa8, 0x5b};

    /** The name of the one custom data element. */
    static constexpr char const* earlyReflectionMagnitudesName = "EarlyReflectionMagnitudes";

    /** The model file, relative to the shipped-data folders. */
    static constexpr char const* modelPath = "AIModels/QuellumDialogue.rna";

    /** Builds the editor of a processor; the caller owns the result. The editor library
        provides one and the plug-in target installs it; the shell never depends on it. */
    using UserInterfaceFactory = ProcessorUI* (*)(QuellumProcessor& processor);

    /** Engine, settings manager (default A/B slot, this processor's id, preset folders and
        tree, the reset entry current), then the model from the first shipped-data folder
        whose copy loads (the bundle's must match its digest). Message thread; allocates;
        reads files; writes to stderr when a model is refused or none loads. */
    QuellumProcessor();

    /** Loads a model from an explicit file instead (tests, tools), checked against a digest
        file beside it when there is one; an empty File loads nothing and says nothing. */
    explicit QuellumProcessor(juce::File const& model);

    ~QuellumProcessor() override;

    using BaseAudioProcessor::addListener;
    using BaseAudioProcessor::removeListener;
    using ProcessorSettingsManager::addListener;
    using ProcessorSettingsManager::removeListener;

    UUID getUniqueIdentifier() override;

    /** True once a user-interface factory is installed. */
    bool hasUserInterface() override;

    /** A new editor from the installed factory (the caller owns it); null without one. */
    ProcessorUI* createUserInterface() override;

    /** With "ER mode" at Enabled: appends one "EarlyReflectionMagnitudes" element of the
        learned curves (int32 C, int32 N, C × N float32) and returns true; otherwise appends
        nothing and returns false. The curves are copied sample by sample under
        processLock, so no element shares the engine's store. Message thread; allocates. */
    bool getCustomDataElements(std::vector<ProcessorDataElement>& elements) override;

    /** True when every early-reflections element is a valid curve (see PresetCustomData),
        so a state with a damaged curve is refused whole. Message thread. */
    bool acceptsCustomDataElements(std::vector<ProcessorDataElement> const& elements) override;

    /** Applies every "EarlyReflectionMagnitudes" element in order (other names are skipped):
        the curves replace the learned ones, fitted to the current channel count and bin
        count, and the inverse filter is rebuilt; the fitting and the filter are built
        outside processLock, which is held only to swap them in (installErEstimate). An element whose
        counts or length do not match its bytes, or that holds a value that is not finite, is
        skipped whole. Always true. Message thread; allocates. */
    bool setCustomDataElements(std::vector<ProcessorDataElement> const& elements) override;

    /** Installs the process-wide user-interface factory (null: none). */
    static void setUserInterfaceFactory(UserInterfaceFactory factory) noexcept;

    /** Whether construction loaded a Voice model; without one Voice mode passes the audio
        and the editor shows a notice. Set once by the constructor; message thread. */
    [[nodiscard]] bool hasVoiceModel() const noexcept { return voiceModelLoaded; }

private:
    void loadModelFrom(std::vector<VoiceModelLoader::Candidate> const& candidates);

    bool voiceModelLoaded = false;
};

} // namespace morvane::audio
