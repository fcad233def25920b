/*
 * Turns a list of possible places into one loaded voice model, with a reason kept for each place
 * that failed. sharedCandidates builds the list, loadFirst walks it in order and stops at the
 * first file the engine takes, and Result::report then prints what was refused. Checks run from
 * cheap to costly, and the engine comes last, so a file refused earlier never reaches it.
 */
#include "plugin/VoiceModelLoader.h"

#include "core/files/RegularFile.h"
#include "plugin/ModelDigest.h"
#include "plugin/PlatformFolders.h"

#include <cstdio>

namespace morvane::audio
{

std::vector<VoiceModelLoader::Candidate> VoiceModelLoader::sharedCandidates(juce::String const& relativePath)
{
    auto const bundle = platform::currentRoots().bundle;
    // Without a bundle folder no candidate requires a digest; the comparison with the default File
    // settles that before isAChildOf is asked.
    std::vector<Candidate> candidates;
    for (auto const& file : platform::sharedDataCandidates(relativePath))
        candidates.push_back({file, bundle != juce::File() && file.isAChildOf(bundle)});
    return candidates;
}

VoiceModelLoader::Result VoiceModelLoader::loadFirst(Dereverberation& engine, std::vector<Candidate> const& candidates)
{
    Result result;
    for (auto const& candidate : candidates)
    {
        auto const& file = candidate.file;
        auto const path = file.getFullPathName().toStdString();
        // The file gate first: a pipe, device, folder or oversized file is neither hashed nor read.
        if (auto problem = files::RegularFile::problem(path, neural::NeuralModel::maxFileBytes))
        {
            // Must come before the next line, which moves the text out of problem and leaves
            // nothing reliable to classify.
            bool const absent = files::RegularFile::isMissing(*problem);
            result.refusals.push_back({file, std::move(*problem), absent});
            continue;
        }
        if (auto problem = platform::modelDigestProblem(file, candidate.digestRequired))
        {
            result.refusals.push_back({file, std::move(*problem)});
            continue;
        }
        std::string reason;
        if (!engine.loadVoiceModel(path, reason))
        {
            result.refusals.push_back({file, std::move(reason)});
            continue;
        }
        result.loaded = file;
        return result;
    }
    return result;
}

void VoiceModelLoader::Result::report(std::string const& program) const
{
    std::string absentPlaces;
    for (auto const& refusal : refusals)
    {
        auto const path = refusal.file.getFullPathName().toStdString();
        if (refusal.absent)
            absentPlaces += (absentPlaces.empty() ? "" : ", ") + path;
        else
            files::RegularFile::reportSkipped("model file", path, refusal.reason);
    }
    // An empty candidate list also ends here, and the line is then printed without the bracketed
    // places.
    if (!hasLoaded())
        std::fprintf(stderr, "%s: no Voice model loaded%s; Voice mode passes the audio unchanged\n", program.c_str(),
                     absentPlaces.empty() ? "" : (" (no file at " + absentPlaces + ")").c_str());
}

} // namespace morvane::audio
