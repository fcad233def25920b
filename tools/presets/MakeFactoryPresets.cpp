// quellum-make-presets OUTPUT_FOLDER
//
// Writes the factory presets into OUTPUT_FOLDER/<group>/<name>.xml (the layout of the
// plug-in's factory preset folder). Each preset starts from the defaults and sets only the
// parameters named in its row.

#include "plugin/PlatformFolders.h"
#include "plugin/QuellumProcessor.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace
{

// One row of the table below. Rows are checked only at run time: a parameter name that matches
// nothing compiles and is reported when the tool runs.
struct Preset
{
    char const* group;
    char const* name;
    // Applied in the order listed, so a later pair for the same parameter would win over an
    // earlier one.
    std::vector<std::pair<char const*, float>> values;
};

// clang-format off
std::vector<Preset> const presets = {
    {"Dialogue", "Dialogue in a small room", {{"Processing mode", 0}, {"Spectral smoothing", 10}}},
    {"Dialogue", "Dialogue in a large room", {{"Processing mode", 0}, {"Voice detection sensitivity", 40},
                                              {"Spectral smoothing", 20}}},
    {"Dialogue", "Dialogue keeping some room", {{"Processing mode", 0}, {"Enable reverb signal", 1},
                                                {"Output reverb level", -18}}},
    {"Dialogue", "Interview gentle", {{"Processing mode", 0}, {"Voice detection sensitivity", -50},
                                      {"Enable reverb signal", 1}, {"Output reverb level", -14}}},
    {"Vocals", "Vocal tame the room", {{"Processing mode", 0}, {"Voice detection sensitivity", -20},
                                       {"Enable reverb signal", 1}, {"Output reverb level", -20},
                                       {"Spectral smoothing", 10}}},
    {"Vocals", "Vocal dry and close", {{"Processing mode", 0}, {"Voice detection sensitivity", 30},
                                       {"Spectral smoothing", 15}}},
    {"Music", "Music in a hall gentle", {{"Processing mode", 1}, {"Estimate reverb time", 1}, {"Reverb time", 2.0f},
                                         {"Input reverb level", -18}, {"Spectral smoothing", 20}}},
    {"Music", "Music in a room", {{"Processing mode", 1}, {"Estimate reverb time", 1}, {"Reverb time", 0.8f},
                                  {"Input reverb level", -12}, {"Spectral smoothing", 10}}},
    {"Music", "Music strong", {{"Processing mode", 1}, {"Reverb time", 2.5f}, {"Input reverb level", -6},
                               {"Spectral smoothing", 30}}},
    {"Dialogue", "Strong", {{"Processing mode", 0}, {"Voice detection sensitivity", 100}, {"Spectral smoothing", 30}}},
    {"Dialogue", "Gentle", {{"Processing mode", 0}, {"Voice detection sensitivity", -100}, {"Enable reverb signal", 1},
                            {"Output reverb level", -20}}},
    {"Listening", "Residual what is removed", {{"Processing mode", 0}, {"Residual mode", 1}}},
    {"Listening", "Reverb only", {{"Processing mode", 0}, {"Enable dry signal", 0}, {"Enable reverb signal", 1},
                                  {"Output reverb level", 0}}},
};
// clang-format on

int indexOf(morvane::audio::QuellumProcessor& processor, char const* name)
{
    // hasParameter is asked first, so an index without a parameter is skipped before its
    // description is read. The first match wins.
    for (int i = 0; i < processor.getNumOfParameters(); ++i)
        if (processor.hasParameter(i) && processor.getParameterDescription(i).name == name)
            return i;
    // The search starts at 0, so -1 can't be mistaken for a real index.
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // The exit code is 2 for a wrong command line, 1 when a name was unknown or a file could not
    // be written, and 0 otherwise.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: quellum-make-presets OUTPUT_FOLDER\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    // A relative argument is resolved against the working directory, while an absolute one is
    // taken as it is.
    juce::File const output = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);

    // Keep the tool away from the user's own folders.
    auto const scratch = juce::File::createTempFile("presets");
    // Passed on by address below, so it has to stay alive until the roots are reset after the
    // loop.
    morvane::platform::FolderRoots roots;
    roots.userData = scratch.getChildFile("data");
    roots.userConfig = scratch.getChildFile("config");
    morvane::platform::setRootsForTesting(&roots);

    int failures = 0;
    for (auto const& preset : presets)
    {
        // A new processor for each row keeps the values of one preset from leaking into the next.
        morvane::audio::QuellumProcessor processor{juce::File()};
        for (auto const& [name, value] : preset.values)
        {
            int const index = indexOf(processor, name);
            if (index < 0)
            {
                // An unknown name drops only this pair. The preset is still written with its other
                // values, but the run ends with exit code 1.
                std::fprintf(stderr, "%s: no parameter \"%s\"\n", preset.name, name);
                ++failures;
                continue;
            }
            processor.setParameterValue(index, value, nullptr, false);
        }
        // For example, the row "Dialogue", "Strong" goes to OUTPUT_FOLDER/Dialogue/Strong.xml.
        auto const file = output.getChildFile(preset.group).getChildFile(juce::String(preset.name) + ".xml");
        // createDirectory also succeeds when the folder is already there, so rows can share a
        // group. If it fails, the XML isn't built at all.
        if (!file.getParentDirectory().createDirectory() || !processor.createPresetXml("")->writeTo(file))
        {
            std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
        }
    }
    // Done after the last processor is gone and before roots goes out of scope, so no pointer to a
    // dead object stays installed.
    morvane::platform::setRootsForTesting(nullptr);
    scratch.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
