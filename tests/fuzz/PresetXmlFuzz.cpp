// Feeds arbitrary text to the preset reader as a preset file or the clipboard would. A load
// must never throw or crash; its check alone must change nothing and agree with it; a refused
// load must change nothing; an accepted one must write back, load again to the same settings,
// and write the same text again.

#include "plugin/PresetText.h"
#include "tests/plugin/SettingsTestProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using morvane::PresetText;
using morvane::testing::SettingsTestProcessor;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

SettingsTestProcessor& processor()
{
    // No bundle and no home: the fuzzer never touches the user's preset folder.
    static morvane::platform::FolderRoots const noFolders{};
    static bool const rootsSet = (morvane::platform::setRootsForTesting(&noFolders), true);
    (void)rootsSet;
    static SettingsTestProcessor instance;
    return instance;
}

struct Settings
{
    std::vector<float> values;
    std::vector<float> curve;
    juce::String name;

    explicit Settings(SettingsTestProcessor& p) : values(p.values()), curve(p.curve()), name(p.presetName()) {}
    bool operator==(Settings const&) const = default;
};

/** Writes the settings, reads them back and returns the text written. */
juce::String writeAndReload(SettingsTestProcessor& p)
{
    auto const text = PresetText::format(*p.createPresetXml(p.presetName()));
    auto const element = PresetText::parse(text);
    check(element != nullptr);
    check(p.loadPresetXml(element.get()));
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto& p = processor();
    Settings const before(p);
    auto const undoSteps = p.undoSize();

    auto const text = juce::String::createStringFromData(data, static_cast<int>(size));
    // The check alone changes nothing and accepts exactly what the load applies.
    bool const planned = p.planPresetText(text).has_value();
    check(Settings(p) == before);
    auto const element = PresetText::parse(text);
    bool const applied = element != nullptr && p.loadPresetXml(element.get());
    check(applied == planned);
    if (!applied)
    {
        check(Settings(p) == before);
        check(p.undoSize() == undoSteps);
        return 0;
    }

    // A load sets a value only when it moves by more than half the parameter's last shown
    // decimal, so the first reload may settle a value that close to its default; from then on
    // the settings and the text are fixed points.
    Settings const loaded(p);
    writeAndReload(p);
    Settings const reloaded(p);
    check(reloaded.curve == loaded.curve && reloaded.name == loaded.name);
    for (size_t i = 0; i < loaded.values.size(); ++i)
    {
        auto const decimals = p.getParameterDescription(static_cast<int>(i)).decimals;
        check(std::isfinite(reloaded.values[i]));
        check(std::abs(reloaded.values[i] - loaded.values[i]) <= 0.5 * std::pow(10.0, -decimals) + 1e-6);
    }
    auto const written = writeAndReload(p);
    check(Settings(p) == reloaded);
    check(writeAndReload(p) == written);
    return 0;
}
