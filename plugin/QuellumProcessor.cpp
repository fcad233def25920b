#include "plugin/QuellumProcessor.h"

#include "plugin/PresetCustomData.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace morvane::audio
{
namespace
{

std::atomic<QuellumProcessor::UserInterfaceFactory> userInterfaceFactory{nullptr};

} // namespace

QuellumProcessor::QuellumProcessor()
{
    initialiseSettingsManager(*this);
    loadModelFrom(VoiceModelLoader::sharedCandidates(modelPath));
}

QuellumProcessor::QuellumProcessor(juce::File const& model)
{
    initialiseSettingsManager(*this);
    if (model != juce::File())
        loadModelFrom({{model, false}});
}

QuellumProcessor::~QuellumProcessor() = default;

void QuellumProcessor::loadModelFrom(std::vector<VoiceModelLoader::Candidate> const& candidates)
{
    // The engine reads and checks the whole file before it swaps the network in; a refused
    // file leaves the pass-through network and no control layer, and the next place is tried.
    auto const result = VoiceModelLoader::loadFirst(*this, candidates);
    voiceModelLoaded = result.hasLoaded();
    result.report(getName());
}

UUID QuellumProcessor::getUniqueIdentifier()
{
    return m_uuid;
}

bool QuellumProcessor::hasUserInterface()
{
    return userInterfaceFactory.load() != nullptr;
}

ProcessorUI* QuellumProcessor::createUserInterface()
{
    auto const factory = userInterfaceFactory.load();
    return factory != nullptr ? factory(*this) : nullptr;
}

void QuellumProcessor::setUserInterfaceFactory(UserInterfaceFactory factory) noexcept
{
    userInterfaceFactory.store(factory);
}

bool QuellumProcessor::getCustomDataElements(std::vector<ProcessorDataElement>& elements)
{
    if (erMode.value.load() != ERCMode::Enabled)
        return false;
    // Copied sample by sample under processLock: a handle would share the store the audio
    // thread goes on learning into once the mode is back at Estimate (and make it copy the
    // curve on the audio thread while the handle lives).
    LearnedEstimate learned;
    copyLearnedEstimate(learned);
    elements.push_back(morvane::PresetCustomData::writeEarlyReflectionMagnitudes(learned.curve));
    return true;
}

bool QuellumProcessor::acceptsCustomDataElements(std::vector<ProcessorDataElement> const& elements)
{
    return std::all_of(elements.begin(), elements.end(), [](ProcessorDataElement const& element) {
        return morvane::PresetCustomData::isAcceptable(element);
    });
}

bool QuellumProcessor::setCustomDataElements(std::vector<ProcessorDataElement> const& elements)
{
    // Each accepted element replaces the curve whole, so the last one is what remains.
    std::optional<Signal32> stored;
    for (auto const& element : elements)
    {
        if (element.name != earlyReflectionMagnitudesName)
            continue;
        if (auto curves = morvane::PresetCustomData::readEarlyReflectionMagnitudes(element))
            stored = std::move(curves);
    }
    // Fitted to the current format and turned into the inverse filter outside processLock;
    // the lock is held only to swap them in.
    if (stored)
        installErEstimate(*stored);
    return true;
}

} // namespace morvane::audio
