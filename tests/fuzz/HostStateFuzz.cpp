// Feeds arbitrary bytes to the plug-in's wrapper as a host hands over its state: once as the
// component state the module's proxy checks (the legacy chunk layers, the framework's private
// section), once as the plug-in's own blob. A check must change nothing and agree with the
// load; a refused load leaves the saved state byte for byte as it was; an accepted one saves
// a state that loads again to itself.

#include "plugin/ComponentStateLayout.h"
#include "plugin/PlatformFolders.h"
#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Instance
{
    Instance()
    {
        // No bundle, no model, no preset folders and a home of its own: the fuzzer never
        // touches the user's files.
        home = juce::File::createTempFile("quellum-fuzz-home");
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        morvane::platform::setRootsForTesting(&noFolders);
        wrapper = morvane::QuellumWrapper::create(std::make_shared<morvane::audio::QuellumProcessor>(juce::File()));
        wrapper->setPlayConfigDetails(2, 2, 48000.0, 512);
        wrapper->prepareToPlay(48000.0, 512);
    }
    ~Instance()
    {
        // The plug-in may still write its settings while it goes; the home goes after it.
        wrapper.reset();
        home.deleteRecursively();
    }
    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;

    juce::ScopedJuceInitialiser_GUI framework;
    juce::File home;
    morvane::platform::FolderRoots const noFolders{};
    std::unique_ptr<morvane::QuellumWrapper> wrapper;
};

juce::MemoryBlock saved(morvane::QuellumWrapper& w)
{
    juce::MemoryBlock block;
    w.getStateInformation(block);
    return block;
}

/** One blob through the check and the load, with the outcomes checked. */
void load(morvane::QuellumWrapper& w, std::uint8_t const* data, std::size_t size)
{
    auto const before = saved(w);
    auto const accepted = w.checkHostState(data, static_cast<int>(size));
    check(saved(w) == before);
    check(w.loadHostState(data, static_cast<int>(size)) == accepted);
    if (!accepted)
    {
        check(saved(w) == before);
        return;
    }
    auto const after = saved(w);
    check(w.loadHostState(after.getData(), static_cast<int>(after.getSize())));
    check(saved(w) == after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Instance instance;
    auto& w = *instance.wrapper;
    if (size > 1 << 22)
        return 0;

    if (auto const blob = morvane::component_state::findProcessorBlob(data, size, morvane::quellumPluginCode))
    {
        check(blob->offset <= size && blob->size <= size - blob->offset);
        load(w, data + blob->offset, blob->size);
    }
    load(w, data, size);
    return 0;
}
