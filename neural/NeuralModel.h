#pragma once

#include "neural/BaseLayer.h"
#include "neural/ControlLayer.h"
#include "neural/InputLayer.h"
#include "neural/LayerKernels.h"
#include "neural/OutputLayer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvane::files
{
class InputStream;
}

namespace morvane::neural
{

/** One streaming network: its layers by name, the input and output layers through which the
    engine feeds frames and collects results, and the header values of the model file.

    Default state (and the state until a load succeeds): the graph "input" → "output", every
    frame pushed into `input` arriving unchanged in `output->queue`, all header values 0.

    Threads: loadModel and insertControlLayer re-link the graph and must not run while another
    thread pushes frames (the product calls them at construction, before audio starts). push
    into `input`, reset() and the control layer's offset belong to the audio thread. */
class NeuralModel
{
public:
    /** Header limits a model file must respect. */
    static constexpr int maxFrequencySize = 8192;
    static constexpr int maxLookAheadFrames = 64;
    static constexpr int maxLayerCount = 4096;
    /** Most values one frame of any layer may hold (F × C), and any ring (frames × F × C). */
    static constexpr std::int64_t maxFrameElements = std::int64_t{1} << 22;
    static constexpr std::int64_t maxRingElements = std::int64_t{1} << 24;
    /** Most float values a whole model may hold at run time: kernels, rings, layer outputs and
        the bounds of its frame queues. */
    static constexpr std::int64_t maxModelElements = std::int64_t{1} << 26;

    /** The pass-through graph "input" → "output". Allocates: the two layers. */
    NeuralModel();
    virtual ~NeuralModel();

    NeuralModel(NeuralModel const&) = delete;
    NeuralModel& operator=(NeuralModel const&) = delete;
    /** Moves the whole graph, its layers and header values (the layers themselves stay where
        they are), so a model loaded aside can be swapped in. Allocates nothing. */
    NeuralModel(NeuralModel&&) noexcept = default;
    NeuralModel& operator=(NeuralModel&&) noexcept = default;

    /** Reads a model file from position 0 and replaces the graph with it. Returns true on
        success, false on any failure; nothing is thrown. The file is outside input and is
        checked whole before anything changes: magic, version, header limits (1 ≤
        frequencySize ≤ maxFrequencySize, 0 ≤ lookAheadFrames ≤ maxLookAheadFrames,
        layerCount ≤ maxLayerCount), every string, tensor and layer geometry, every source
        reference (a source must be "input" or an earlier record), and the frame shapes through
        the whole graph for input frames [1, frequencySize, 1] (channel counts must match the
        kernels, coefficients must cover the frames, concatenated sources must agree in F, the
        output must deliver frequencySize positions). On failure the model is left exactly as
        it was: graph, layers and header values, so the header always describes the graph in
        place. Every layer built is owned by the model, including one whose name a later record
        reuses. Message thread or construction only; allocates the new graph. */
    bool loadModel(std::shared_ptr<files::InputStream> stream);

    /** The largest model file opened, in bytes (files::RegularFile); the shipped model is
        about 150 kB. */
    static constexpr long long maxFileBytes = 16LL << 20;

    /** As loadModel; on failure `reason` says what was wrong in one line: not a model file,
        an unsupported version, a header value out of range, a file that ends early
        ("truncated: ..."), or what is invalid in which layer record. Allocates: the reason. */
    bool loadModel(std::shared_ptr<files::InputStream> stream, std::string& reason);

    /** Splices control in directly after the layer named `after`: control takes over after's
        targets (same order), after's only target becomes control, and control is stored under
        "control". Concatenations among the former targets that queued frames from `after` now
        take them from control, which pushes with itself as the source. Returns false and
        changes nothing when there is no layer `after`, control is null, or control is already
        part of this model. Not while frames are pushed. Allocates: list nodes and a map entry
        (all before anything is changed); no exception leaves it. */
    bool insertControlLayer(std::shared_ptr<ControlLayer> const& control, std::string const& after = "uconv0") noexcept;

    /** Resets the streaming state of every layer the model owns (also layers whose names a
        later record took over), of every layer in `layers`, and of `input` and `output`.
        Audio thread; allocates nothing. */
    void reset();

    /** Chooses the instruction-set form of every layer's inner loop, for the graph in place and
        for graphs loaded later (kernels::preferredForm() from construction). Returns false and
        changes nothing when this processor cannot run the form. Not while frames are pushed;
        allocates nothing. */
    bool setKernelForm(kernels::Form form) noexcept;

    /** The instruction-set form the layers' inner loops use. */
    [[nodiscard]] kernels::Form getKernelForm() const noexcept { return kernelForm; }

    /** True when the graph in place came from a successful loadModel. */
    [[nodiscard]] bool isLoaded() const noexcept { return loaded; }

    /** Every layer of the network by name. */
    BaseLayer::LayerMap layers;
    /** The entry layer; also layers["input"] unless a record took that name. */
    std::shared_ptr<InputLayer> input;
    /** The exit layer whose queue the engine drains. */
    std::shared_ptr<OutputLayer> output;

    /** Header values of the file in place (0 in the default state); the int8 and int16 fields
        widened. Only frequencySize (F of the input frames) and lookAheadFrames (frames by which
        the output trails the input) are used by the system. */
    std::int64_t headerValue0 = 0;
    std::int32_t headerByte1 = 0;
    std::int32_t headerByte2 = 0;
    std::int32_t headerByte3 = 0;
    std::int32_t headerByte4 = 0;
    std::int32_t headerByte5 = 0;
    std::int32_t headerShort1 = 0;
    std::int32_t headerShort2 = 0;
    std::int32_t frequencySize = 0;
    std::int32_t lookAheadFrames = 0;
    bool headerFlag = false;
    std::int32_t headerInt1 = 0;
    std::int32_t headerInt2 = 0;
    /** The file's version (0 in the default state). */
    std::int32_t version = 0;

private:
    struct Loaded;
    void loadOrThrow(files::InputStream& stream);

    std::vector<std::shared_ptr<BaseLayer>> ownedLayers;
    bool loaded = false;
    kernels::Form kernelForm = kernels::preferredForm();
};

} // namespace morvane::neural
