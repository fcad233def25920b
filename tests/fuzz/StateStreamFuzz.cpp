// Feeds arbitrary bytes to BaseAudioProcessor::loadState as a host, preset or clipboard would.
// A load must never throw or crash, must leave the processor untouched when it refuses the
// bytes, and must keep every parameter finite and inside its range when it accepts them.

#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/BaseCustomData.h"
#include "core/audio/BoolProcessorParameter.h"
#include "core/audio/TypedProcessorParameter.h"
#include "core/files/MemoryStream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace morvane::audio;

enum class Choice : std::int32_t
{
    First,
    Second,
    Third
};

class FuzzedProcessor : public BaseAudioProcessor, public BaseCustomData
{
public:
    FuzzedProcessor()
    {
        level.minValue = -48.0f;
        level.maxValue = 12.0f;
        level.value = -6.0f;
        level.decimals = 1;
        enabled.initialize("Enabled", "", true);
        choice.initialize("Choice", "", {"a", "b", "c"}, Choice::Second);
        parameters = {&level, &enabled, nullptr, &choice};
    }

    bool getCustomDataElements(std::vector<ProcessorDataElement>& elements) override
    {
        const std::uint8_t curve[] = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40};
        elements.emplace_back("EarlyReflectionMagnitudes", curve, static_cast<int>(sizeof(curve)));
        return true;
    }

    bool setCustomDataElements(std::vector<ProcessorDataElement> const& elements) override
    {
        ++applied;
        for (auto const& element : elements)
            if (element.data == nullptr || element.data->getLength() < 0)
                std::abort();
        return true;
    }

    std::vector<float> values()
    {
        return {level.value.load(), enabled.value.load() ? 1.0f : 0.0f, static_cast<float>(choice.value.load())};
    }

    TypedProcessorParameter<float> level;
    BoolProcessorParameter enabled;
    TypedProcessorParameter<Choice> choice;
    int applied = 0;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedProcessor processor;
    const auto before = processor.values();
    auto stream = std::make_shared<morvane::files::MemoryStream>(data, size);
    const bool loaded = processor.loadState(stream);

    if (!loaded)
    {
        check(processor.values() == before);
        check(processor.applied == 0);
    }
    const float level = processor.level.value.load();
    check(std::isfinite(level) && level >= -48.0f && level <= 12.0f);
    const auto choice = static_cast<std::int32_t>(processor.choice.value.load());
    check(choice >= 0 && choice <= 2);

    // Whatever was accepted must save and load back: stepped values exactly, the level within
    // its change threshold (a load skips a value that close to the one already held).
    auto saved = std::make_shared<morvane::files::MemoryStream>();
    check(processor.saveState(saved));
    saved->setPosition(0);
    FuzzedProcessor copy;
    check(copy.loadState(saved));
    const auto original = processor.values();
    const auto reloaded = copy.values();
    check(std::abs(reloaded[0] - original[0]) <= 0.05f);
    check(reloaded[1] == original[1] && reloaded[2] == original[2]);
    return 0;
}
