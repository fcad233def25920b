// The module's factory: the framework's VST3 factory (compiled under another name) behind
// one that hands hosts each audio component inside a proxy. The proxy checks a component
// state in full before the framework's loader sees it, because that loader trusts every
// length it finds in the legacy chunk layers, and hands the framework no block longer than
// the host announced, because the framework copies each block into stores of that size
// before the plug-in sees it; everything else goes straight through.

#include "plugin/ComponentStateLayout.h"
#include "plugin/ProcessorWrapper.h"
#include "vst3/CreatedWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3/Vst3Interfaces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

// The framework's own factory entry point, renamed where its client is compiled.
extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace morvane::vst3
{
namespace
{

using namespace Steinberg;

// The SDK's interfaces have no virtual destructors by design (an object deletes itself in
// release); both classes below are final and delete only themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

/** Reads a host's stream from the start into bytes, at most maxComponentStateBytes; false
    for a stream that cannot go to its start, holds nothing or holds more. */
bool readWholeStream(IBStream& stream, std::vector<std::uint8_t>& bytes)
{
    if (stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
        return false;
    constexpr int32 chunk = 64 * 1024;
    for (;;)
    {
        auto const at = bytes.size();
        if (at > component_state::maxComponentStateBytes)
            return false;
        bytes.resize(at + chunk);
        int32 read = 0;
        auto const status = stream.read(bytes.data() + at, chunk, &read);
        read = read < 0 || read > chunk ? 0 : read;
        bytes.resize(at + static_cast<std::size_t>(read));
        if (status != kResultOk || read == 0)
            break;
    }
    return !bytes.empty() && bytes.size() <= component_state::maxComponentStateBytes;
}

/** The host's channel pointers of a bus, for the sample type the framework reads. */
Vst::Sample32**& channelsOf(Vst::AudioBusBuffers& bus, Vst::Sample32) { return bus.channelBuffers32; }
Vst::Sample64**& channelsOf(Vst::AudioBusBuffers& bus, Vst::Sample64) { return bus.channelBuffers64; }

/** Buses of each direction and channels of each bus a split block can hold: the plug-in has
    one input and one output bus of at most 14 channels. */
constexpr int32 maxSplitBuses = 1;
constexpr int32 maxSplitChannels = 16;

/** One piece's view of the host's buses: the same buses, each channel pointer moved on to
    the piece's first sample. Lives on the audio thread's stack. */
template <typename Sample>
struct PieceBuses
{
    Vst::AudioBusBuffers buses[maxSplitBuses]{};
    Sample* channels[maxSplitBuses][maxSplitChannels]{};

    /** True when count host buses (at host, may be null) fit the fixed arrays. */
    static bool fits(Vst::AudioBusBuffers const* host, int32 count)
    {
        if (count < 0 || (host != nullptr && count > maxSplitBuses))
            return false;
        for (int32 b = 0; host != nullptr && b < count; ++b)
            if (host[b].numChannels < 0 || host[b].numChannels > maxSplitChannels)
                return false;
        return true;
    }

    /** The host's buses from sample start on; null for null. Precondition: fits(host, count). */
    Vst::AudioBusBuffers* from(Vst::AudioBusBuffers* host, int32 count, int32 start)
    {
        if (host == nullptr)
            return nullptr;
        for (int32 b = 0; b < count; ++b)
        {
            buses[b] = host[b];
            auto* const hostChannels = channelsOf(host[b], Sample{});
            if (hostChannels == nullptr)
                continue;
            for (int32 c = 0; c < host[b].numChannels; ++c)
                channels[b][c] = hostChannels[c] != nullptr ? hostChannels[c] + start : nullptr;
            channelsOf(buses[b], Sample{}) = channels[b];
        }
        return buses;
    }
};

/** The framework's audio component behind the same interfaces; see setState. Holds one
    reference to the component; the host's references are the proxy's own, so every
    interface the host obtains from it, and FUnknown, come back to the proxy. Interfaces
    the proxy does not know (the framework's private ones, which only its own controller
    asks for) are answered by the component. */
class CheckedComponent final : public Vst::IComponent,
                               public Vst::IAudioProcessor,
                               public Vst::IUnitInfo,
                               public Vst::IConnectionPoint,
                               public Vst::IProcessContextRequirements
{
public:
    /** Takes over one reference to component; wrapper is the plug-in inside it (may be
        null: states are then only checked for their layout). */
    CheckedComponent(Vst::IComponent* component, ProcessorWrapper* wrapper) : inner(component), plugin(wrapper)
    {
        inner->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        inner->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units));
        inner->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&connection));
        inner->queryInterface(Vst::IProcessContextRequirements::iid, reinterpret_cast<void**>(&requirements));
    }

    ~CheckedComponent()
    {
        for (FUnknown* held : std::initializer_list<FUnknown*>{processor, units, connection, requirements})
            if (held != nullptr)
                held->release();
        inner->release();
    }

    CheckedComponent(CheckedComponent const&) = delete;
    CheckedComponent& operator=(CheckedComponent const&) = delete;

    tresult PLUGIN_API queryInterface(TUID const interfaceId, void** object) override
    {
        if (object == nullptr)
            return kInvalidArgument;
        auto const is = [&](FUID const& candidate) { return FUnknownPrivate::iidEqual(interfaceId, candidate); };
        void* found = nullptr;
        if (is(FUnknown::iid) || is(IPluginBase::iid) || is(Vst::IComponent::iid))
            found = static_cast<Vst::IComponent*>(this);
        else if (is(Vst::IAudioProcessor::iid) && processor != nullptr)
            found = static_cast<Vst::IAudioProcessor*>(this);
        else if (is(Vst::IUnitInfo::iid) && units != nullptr)
            found = static_cast<Vst::IUnitInfo*>(this);
        else if (is(Vst::IConnectionPoint::iid) && connection != nullptr)
            found = static_cast<Vst::IConnectionPoint*>(this);
        else if (is(Vst::IProcessContextRequirements::iid) && requirements != nullptr)
            found = static_cast<Vst::IProcessContextRequirements*>(this);
        if (found == nullptr)
            return inner->queryInterface(interfaceId, object);
        addRef();
        *object = found;
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        auto const left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // ---- IPluginBase, IComponent
    tresult PLUGIN_API initialize(FUnknown* context) override { return inner->initialize(context); }
    tresult PLUGIN_API terminate() override { return inner->terminate(); }
    tresult PLUGIN_API getControllerClassId(TUID classId) override { return inner->getControllerClassId(classId); }
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return inner->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override
    {
        return inner->getBusCount(type, dir);
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return inner->getBusInfo(type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return inner->getRoutingInfo(inInfo, outInfo);
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return inner->activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API setActive(TBool state) override { return inner->setActive(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return inner->getState(state); }

    /** Reads the host's stream in full (bounded), finds the plug-in's blob in it as the
        framework's loader would and has the plug-in check that blob; only a state that
        passes both reaches the framework, as a fresh copy in memory. Anything else is
        refused with kResultFalse and changes nothing. Message thread. */
    tresult PLUGIN_API setState(IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;
        std::vector<std::uint8_t> bytes;
        if (!readWholeStream(*state, bytes))
            return kResultFalse;
        auto const blob = component_state::findProcessorBlob(bytes.data(), bytes.size(), JucePlugin_VSTUniqueID);
        if (!blob || blob->size == 0)
            return kResultFalse;
        if (plugin != nullptr &&
            !plugin->checkHostState(bytes.data() + blob->offset, static_cast<int>(blob->size)))
            return kResultFalse;

        auto* copy = new MemoryStream();
        int32 written = 0;
        auto result = copy->write(bytes.data(), static_cast<int32>(bytes.size()), &written);
        if (result == kResultOk && written == static_cast<int32>(bytes.size()))
            result = inner->setState(copy);
        else
            result = kResultFalse;
        copy->release();
        return result;
    }

    // ---- IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return processor->setBusArrangements(inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement(dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override
    {
        return processor->canProcessSampleSize(symbolicSampleSize);
    }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }

    /** Forwards; a setup the framework takes sets the longest block it is handed and the
        sample type it reads. Message thread, while not processing. */
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override
    {
        auto const result = processor->setupProcessing(setup);
        if (result == kResultOk)
        {
            doublePrecision.store(setup.symbolicSampleSize == Vst::kSample64, std::memory_order_relaxed);
            longestBlock.store(setup.maxSamplesPerBlock, std::memory_order_relaxed);
        }
        return result;
    }

    tresult PLUGIN_API setProcessing(TBool state) override { return processor->setProcessing(state); }

    /** Forwards a block of at most the set-up length as it is; a longer one goes to the
        framework as consecutive pieces of at most that length (see processInPieces).
        Audio thread; allocates nothing and takes no lock. */
    tresult PLUGIN_API process(Vst::ProcessData& data) override
    {
        auto const longest = longestBlock.load(std::memory_order_relaxed);
        if (data.numSamples <= longest || longest <= 0)
            return processor->process(data);
        return doublePrecision.load(std::memory_order_relaxed) ? processInPieces<Vst::Sample64>(data, longest)
                                                               : processInPieces<Vst::Sample32>(data, longest);
    }

    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    // ---- IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, Vst::UnitInfo& info) override
    {
        return units->getUnitInfo(unitIndex, info);
    }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo(listIndex, info);
    }
    tresult PLUGIN_API getProgramName(Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override
    {
        return units->getProgramName(listId, programIndex, name);
    }
    tresult PLUGIN_API getProgramInfo(Vst::ProgramListID listId, int32 programIndex, Vst::CString attributeId,
                                      Vst::String128 attributeValue) override
    {
        return units->getProgramInfo(listId, programIndex, attributeId, attributeValue);
    }
    tresult PLUGIN_API hasProgramPitchNames(Vst::ProgramListID listId, int32 programIndex) override
    {
        return units->hasProgramPitchNames(listId, programIndex);
    }
    tresult PLUGIN_API getProgramPitchName(Vst::ProgramListID listId, int32 programIndex, int16 midiPitch,
                                           Vst::String128 name) override
    {
        return units->getProgramPitchName(listId, programIndex, midiPitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit(Vst::UnitID unitId) override { return units->selectUnit(unitId); }
    tresult PLUGIN_API getUnitByBus(Vst::MediaType type, Vst::BusDirection dir, int32 busIndex, int32 channel,
                                    Vst::UnitID& unitId) override
    {
        return units->getUnitByBus(type, dir, busIndex, channel, unitId);
    }
    tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        return units->setUnitProgramData(listOrUnitId, programIndex, data);
    }

    // ---- IConnectionPoint
    tresult PLUGIN_API connect(Vst::IConnectionPoint* other) override { return connection->connect(other); }
    tresult PLUGIN_API disconnect(Vst::IConnectionPoint* other) override { return connection->disconnect(other); }
    tresult PLUGIN_API notify(Vst::IMessage* message) override { return connection->notify(message); }

    // ---- IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    /** The host's block as pieces of at most longest samples, in order. The first piece
        carries the host's parameter changes and events (the framework applies a change at
        the start of the block it comes with, whatever its sample offset, so they take
        effect where they would in the whole block); the last piece collects the output
        parameter changes (the framework reports all those made since it last reported).
        Each piece's process context is the host's moved on by the samples before it. An
        output bus reports silence only if every piece did. Buses beyond the fixed arrays
        (no layout of this plug-in has them) are refused whole: outputs silenced,
        kResultFalse. */
    template <typename Sample>
    tresult processInPieces(Vst::ProcessData& data, int32 longest)
    {
        if (!PieceBuses<Sample>::fits(data.inputs, data.numInputs) ||
            !PieceBuses<Sample>::fits(data.outputs, data.numOutputs))
        {
            silenceOutputs<Sample>(data);
            return kResultFalse;
        }
        PieceBuses<Sample> inputs;
        PieceBuses<Sample> outputs;
        uint64 silent[maxSplitBuses];
        std::fill(std::begin(silent), std::end(silent), std::numeric_limits<uint64>::max());
        Vst::ProcessContext context{};
        if (data.processContext != nullptr)
            context = *data.processContext;

        for (int32 start = 0; start < data.numSamples;)
        {
            auto piece = data;
            piece.numSamples = std::min(longest, data.numSamples - start);
            piece.inputs = inputs.from(data.inputs, data.numInputs, start);
            piece.outputs = outputs.from(data.outputs, data.numOutputs, start);
            if (data.processContext != nullptr)
                piece.processContext = &context;
            if (start > 0)
            {
                piece.inputParameterChanges = nullptr;
                piece.inputEvents = nullptr;
            }
            if (start + piece.numSamples < data.numSamples)
            {
                piece.outputParameterChanges = nullptr;
                piece.outputEvents = nullptr;
            }
            auto const result = processor->process(piece);
            if (result != kResultOk)
                return result;
            for (int32 b = 0; piece.outputs != nullptr && b < data.numOutputs; ++b)
                silent[b] &= piece.outputs[b].silenceFlags;
            start += piece.numSamples;
            advance(context, piece.numSamples);
        }
        for (int32 b = 0; data.outputs != nullptr && b < data.numOutputs; ++b)
            data.outputs[b].silenceFlags = silent[b];
        return kResultOk;
    }

    /** Moves a process context on by samples, as the host's next one would be. */
    static void advance(Vst::ProcessContext& context, int32 samples)
    {
        context.projectTimeSamples += samples;
        if ((context.state & Vst::ProcessContext::kContTimeValid) != 0)
            context.continousTimeSamples += samples;
        if ((context.state & Vst::ProcessContext::kProjectTimeMusicValid) != 0 &&
            (context.state & Vst::ProcessContext::kTempoValid) != 0 && context.sampleRate > 0.0)
            context.projectTimeMusic += samples / context.sampleRate * context.tempo / 60.0;
    }

    /** Zeroes every output channel the host handed, numSamples long. */
    template <typename Sample>
    static void silenceOutputs(Vst::ProcessData& data)
    {
        for (int32 b = 0; data.outputs != nullptr && b < data.numOutputs; ++b)
        {
            auto& bus = data.outputs[b];
            auto* const channels = channelsOf(bus, Sample{});
            for (int32 c = 0; channels != nullptr && c < bus.numChannels; ++c)
                if (channels[c] != nullptr)
                    std::fill(channels[c], channels[c] + data.numSamples, Sample{});
            bus.silenceFlags = std::numeric_limits<uint64>::max();
        }
    }

    Vst::IComponent* const inner;
    ProcessorWrapper* const plugin;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IUnitInfo* units = nullptr;
    Vst::IConnectionPoint* connection = nullptr;
    Vst::IProcessContextRequirements* requirements = nullptr;
    std::atomic<int32> longestBlock{0};
    std::atomic<bool> doublePrecision{false};
    std::atomic<uint32> references{1};
};

/** The framework's factory with the audio component class made through CheckedComponent. */
class CheckedFactory final : public IPluginFactory3
{
public:
    /** Takes over one reference to factory. */
    explicit CheckedFactory(IPluginFactory* factory) : inner(factory)
    {
        inner->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&inner3));
        inner->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&inner2));
        PClassInfo info{};
        for (int32 i = 0; i < inner->countClasses(); ++i)
            if (inner->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                std::memcpy(componentClass, info.cid, sizeof(TUID));
    }

    ~CheckedFactory()
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    CheckedFactory(CheckedFactory const&) = delete;
    CheckedFactory& operator=(CheckedFactory const&) = delete;

    tresult PLUGIN_API queryInterface(TUID const interfaceId, void** object) override
    {
        if (object == nullptr)
            return kInvalidArgument;
        auto const is = [&](FUID const& candidate) { return FUnknownPrivate::iidEqual(interfaceId, candidate); };
        if (is(FUnknown::iid) || is(IPluginFactory::iid) || (is(IPluginFactory2::iid) && inner2 != nullptr) ||
            (is(IPluginFactory3::iid) && inner3 != nullptr))
        {
            addRef();
            *object = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        auto const left = --references;
        if (left == 0)
        {
            if (instance == this)
                instance = nullptr;
            delete this;
        }
        return left;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return inner->getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override { return inner->getClassInfo(index, info); }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        return inner2 != nullptr ? inner2->getClassInfo2(index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        return inner3 != nullptr ? inner3->getClassInfoUnicode(index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext(context) : kNotImplemented;
    }

    /** The framework's instance; an audio component comes inside a CheckedComponent. */
    tresult PLUGIN_API createInstance(FIDString cid, FIDString interfaceId, void** object) override
    {
        if (object == nullptr)
            return kInvalidArgument;
        *object = nullptr;
        if (cid == nullptr || interfaceId == nullptr || !FUnknownPrivate::iidEqual(cid, componentClass))
            return inner->createInstance(cid, interfaceId, object);

        createdWrapper = nullptr;
        void* created = nullptr;
        auto const result = inner->createInstance(cid, Vst::IComponent::iid, &created);
        auto* wrapper = createdWrapper;
        createdWrapper = nullptr;
        if (result != kResultOk || created == nullptr)
            return result != kResultOk ? result : kNoInterface;
        auto* proxy = new CheckedComponent(static_cast<Vst::IComponent*>(created), wrapper);
        TUID wanted;
        std::memcpy(wanted, interfaceId, sizeof(TUID));
        auto const found = proxy->queryInterface(wanted, object);
        proxy->release();
        return found;
    }

    /** The module's one factory while hosts hold it. */
    static inline CheckedFactory* instance = nullptr;

private:
    IPluginFactory* const inner;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    TUID componentClass{};
    std::atomic<uint32> references{1};
};

#pragma GCC diagnostic pop

} // namespace
} // namespace morvane::vst3

extern "C" __attribute__((visibility("default"))) Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

extern "C" __attribute__((visibility("default"))) Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using morvane::vst3::CheckedFactory;
    if (CheckedFactory::instance != nullptr)
    {
        CheckedFactory::instance->addRef();
        return CheckedFactory::instance;
    }
    auto* inner = juceGetPluginFactory();
    if (inner == nullptr)
        return nullptr;
    CheckedFactory::instance = new CheckedFactory(inner);
    return CheckedFactory::instance;
}
