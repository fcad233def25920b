#pragma once

#include "dereverb/Dereverberation.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace morvane::audio
{

/**
 * Finds and loads the Voice model: tries each place in order and keeps the first file that is
 * a regular file of a model's size (files::RegularFile), passes its digest check
 * (platform::modelDigestProblem) and that the engine accepts, so a damaged copy in an earlier
 * place never hides a good one in a later place. The plug-in and the render tool share it,
 * each with its own list of places.
 */
class VoiceModelLoader
{
public:
    /** One place the model may be. */
    struct Candidate
    {
        juce::File file;
        /** True for a copy the build made (the bundle's, the render tool's): it must carry
            its digest file. Elsewhere a digest file is checked when present. */
        bool digestRequired = false;
    };

    /** A candidate that was not loaded, and why (in one line). */
    struct Refusal
    {
        juce::File file;
        std::string reason;
        /** True when nothing is at that place. */
        bool absent = false;
    };

    /** What loadFirst did. */
    struct Result
    {
        /** The file that loaded; a default File when none did. */
        juce::File loaded;
        /** Each candidate before the loaded one (every candidate when none loaded), in order. */
        std::vector<Refusal> refusals;

        [[nodiscard]] bool hasLoaded() const noexcept { return loaded != juce::File(); }

        /** Tells the user on stderr: each file that is there but was refused, as every file
            the plug-in skips ("Skipped the model file <path>: <reason>"); when none loaded, a
            last line "<program>: no Voice model loaded", naming the places that held no file,
            and that Voice mode passes the audio. Nothing when the first candidate loaded. */
        void report(std::string const& program) const;
    };

    /** The plug-in's places for a shipped-data file (platform::sharedDataCandidates: bundle,
        machine data folder, user data folder), the bundle's requiring its digest. */
    static std::vector<Candidate> sharedCandidates(juce::String const& relativePath);

    /** Tries the candidates in order (see the class) and loads the first good one into the
        engine with Dereverberation::loadVoiceModel; the engine's network is replaced only
        then. Message thread; reads files; allocates. */
    static Result loadFirst(Dereverberation& engine, std::vector<Candidate> const& candidates);
};

} // namespace morvane::audio
