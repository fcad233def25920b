/*
 * Builds a graph of layers from a binary model file and manages it afterwards. loadModel turns
 * exceptions from loadOrThrow into a reason text. loadOrThrow reads the header and then one record
 * at a time: readLayer constructs the layer, inferShape checks it against the shapes of its
 * sources, and linkToSources connects it. The results collect in a Loaded object that replaces the
 * current graph only at the end, so a failed load leaves the previous model in place. Layers refer
 * to each other by raw pointers, which ownedLayers keeps valid, while the layers map finds them by
 * name.
 */
#include "neural/NeuralModel.h"

#include "core/files/InputStream.h"
#include "neural/ConcatLayer.h"
#include "neural/ConvLayer.h"
#include "neural/DenseLayer.h"
#include "neural/ELULayer.h"
#include "neural/FrameQueue.h"
#include "neural/FillMaskLayer.h"
#include "neural/FixationLayer.h"
#include "neural/LeakyReLULayer.h"
#include "neural/LogLayer.h"
#include "neural/ModelStreamReading.h"
#include "neural/NormLayer.h"
#include "neural/ReLULayer.h"
#include "neural/SigmoidLayer.h"
#include "neural/TransposedConvLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <stdexcept>
#include <unordered_map>

namespace morvane::neural
{
namespace
{
constexpr char magic[] = "DODi.model";
// Counts the characters without the terminating zero; the file stores this length as an int32
// ahead of the characters.
constexpr int magicLength = 10;
constexpr int firstVersion = 4096;
// First version whose header holds the third single-byte value.
constexpr int versionWithByte3 = 4097;

// The frame shape [1, positions, channels] a layer emits for the model's input frames.
struct FrameShape
{
    // Kept in 64 bits so that products with kernel sizes and queue limits are formed in 64 bits
    // before being compared with the bounds.
    std::int64_t positions = 0;
    std::int64_t channels = 0;
};

// Does not return. The exception type differs from EndOfModelFile, so such a failure is not
// reported as truncation.
void fail(std::string const& why)
{
    throw std::invalid_argument(why);
}

void requireFrame(FrameShape shape)
{
    if (shape.positions < 1 || shape.channels < 1 || shape.positions * shape.channels > NeuralModel::maxFrameElements)
        fail("layer frames out of range");
}

// Frames a queue may hold: at least `minimum` (more than a valid graph's backlog), more for small
// frames, never above the queue's default bound. The loader counts the bound against the
// model's memory budget.
int queueLimitFor(std::int64_t frameElements, int minimum)
{
    // A budget of 4,194,304 elements per queue: a frame of 1024 × 16 = 16,384 elements gets 256
    // frames before clamping. Clamping requires that minimum does not exceed the default bound.
    constexpr std::int64_t queueElements = std::int64_t{1} << 22;
    return static_cast<int>(std::clamp<std::int64_t>(queueElements / std::max<std::int64_t>(frameElements, 1), minimum,
                                                     FrameQueue::defaultMaxFrames));
}

// Backlog a concatenation source may build in a valid graph: the look-ahead of one path over
// another, in frames, with room to spare.
constexpr int minimumConcatBacklog = 2 * NeuralModel::maxLookAheadFrames + 2;

// A single NaN or infinity among the weights would spread through the multiply-adds into the
// outputs, so it is refused at load time.
void requireFinite(Tensor<float> const& tensor)
{
    const auto* values = tensor.getValues();
    for (int i = 0, n = tensor.getElementCount(); i < n; ++i)
        if (!std::isfinite(values[i]))
            fail("model parameters must be finite");
}

// Derives the frame shape of a newly read layer from its sources and refuses any geometry that
// a push could not serve, so that frames from the input never reach a layer they do not fit.
// Adds the elements the layer will hold at run time (outputs, rings, queue bounds) to `elements`.
FrameShape inferShape(BaseLayer& layer, std::unordered_map<BaseLayer const*, FrameShape> const& shapes,
                      std::int64_t& elements)
{
    std::vector<FrameShape> in;
    // Looks up each source in order; at() throws for a source that has no recorded shape, which
    // ends the load.
    for (auto const* source : layer.sources)
        in.push_back(shapes.at(source));
    if (in.empty())
        fail("layer without source");
    // Layers that change no dimension, such as activations and norms, keep the shape of their
    // first source; the cases below overwrite only what differs.
    FrameShape out = in.front();

    // The static casts below rely on typeCode agreeing with the concrete class that readLayer
    // created.
    switch (layer.typeCode)
    {
        case LayerType::conv:
        {
            auto const& conv = static_cast<ConvLayer const&>(layer);
            if (in[0].channels != conv.getChannelsIn())
                fail("convolution channel count does not match its source");
            // One input frame per kernel step in time: a kernel of 3 over 256 positions and 16
            // channels holds 12,288 elements.
            const auto ring = static_cast<std::int64_t>(conv.getKernelT()) * in[0].positions * in[0].channels;
            if (ring > NeuralModel::maxRingElements)
                fail("convolution ring too large");
            // The kernel as read and its padded copy for the inner loop.
            elements += ring + 2 * std::int64_t{conv.getKernelT()} * conv.getKernelF() * conv.getChannelsIn() *
                                   kernels::paddedChannels(conv.getChannelsOut());
            requireFinite(conv.getWeights());
            requireFinite(conv.getBias());
            // Integer division drops a partial step: 257 positions with stride 2 give 128. A
            // stride larger than the position count gives 0, which requireFrame refuses after the
            // switch.
            out = {in[0].positions / conv.getStrideF(), conv.getChannelsOut()};
            break;
        }
        case LayerType::transposedConv:
        {
            auto& conv = static_cast<TransposedConvLayer&>(layer);
            if (in[0].channels != conv.getChannelsIn())
                fail("transposed convolution channel count does not match its source");
            out = {in[0].positions * conv.getStrideF(), conv.getChannelsOut()};
            // Checked here as well as after the switch, because the ring and queue sizes below are
            // computed from this shape.
            requireFrame(out);
            // The ring is counted in output frames and must span whichever is longer: kernel 2
            // with stride 4 counts 4 frames.
            const auto ring = std::max(conv.getKernelT(), conv.getStrideT()) * out.positions * out.channels;
            if (ring > NeuralModel::maxRingElements)
                fail("transposed convolution ring too large");
            // A large time stride raises the minimum: stride 4 asks for 10 frames, which matters
            // only when that exceeds the concatenation backlog.
            const int limit =
                queueLimitFor(out.positions * out.channels, std::max(minimumConcatBacklog, 2 * conv.getStrideT() + 2));
            conv.setQueueLimit(limit);
            elements += ring +
                        2 * std::int64_t{conv.getKernelT()} * conv.getKernelF() * conv.getChannelsIn() *
                            kernels::paddedChannels(conv.getChannelsOut()) +
                        limit * out.positions * out.channels;
            requireFinite(conv.getWeights());
            requireFinite(conv.getBias());
            break;
        }
        case LayerType::dense:
        {
            auto const& dense = static_cast<DenseLayer const&>(layer);
            // Each output position has a whole input frame of weights: 4 positions with 2 channels
            // need 4 × 4 × 2 = 32. A larger tensor is accepted.
            if (in[0].positions * in[0].positions * in[0].channels > dense.getWeights().getElementCount())
                fail("dense weights smaller than F x F x C");
            requireFinite(dense.getWeights());
            break;
        }
        case LayerType::norm:
        {
            auto const& norm = static_cast<NormLayer const&>(layer);
            if (norm.getScale().getElementCount() < in[0].channels ||
                norm.getShift().getElementCount() < in[0].channels)
                fail("norm coefficients shorter than the channel count");
            requireFinite(norm.getScale());
            requireFinite(norm.getShift());
            break;
        }
        case LayerType::fixation:
        {
            auto const& fixation = static_cast<FixationLayer const&>(layer);
            const auto frameSize = in[0].positions * in[0].channels;
            if (fixation.getScale().getElementCount() < frameSize || fixation.getShift().getElementCount() < frameSize)
                fail("fixation coefficients shorter than F x C");
            requireFinite(fixation.getScale());
            requireFinite(fixation.getShift());
            break;
        }
        case LayerType::concat:
        {
            // Restarts the count that was copied from the first source, which the loop adds again:
            // sources of 16, 16 and 8 channels give 40.
            out.channels = 0;
            std::int64_t largestFrame = 0;
            for (auto const& shape : in)
            {
                if (shape.positions != in[0].positions)
                    fail("concatenated sources differ in frequency size");
                out.channels += shape.channels;
                largestFrame = std::max(largestFrame, shape.positions * shape.channels);
            }
            // One limit serves all the queues, so it is derived from the largest source frame;
            // smaller sources are then charged for the same number of frames.
            const int limit = queueLimitFor(largestFrame, minimumConcatBacklog);
            static_cast<ConcatLayer&>(layer).setQueueLimit(limit);
            for (auto const& shape : in)
                elements += limit * shape.positions * shape.channels;
            break;
        }
        case LayerType::leakyRelu:
            if (!std::isfinite(static_cast<LeakyReLULayer const&>(layer).getAlpha()))
                fail("leaky rectifier slope must be finite");
            break;
        default:
            break;
    }
    requireFrame(out);
    // The total runs on from record to record through the reference, so many modest layers can
    // exceed the budget together.
    elements += 2 * out.positions * out.channels;
    if (elements > NeuralModel::maxModelElements)
        fail("model needs too much memory");
    return out;
}

// Sets the kernel form of a layer that has one; the form must be available.
void applyKernelForm(BaseLayer& layer, kernels::Form form) noexcept
{
    // The casts are tried in turn and the first match ends the chain; a layer of another kind is
    // left unchanged.
    if (auto* conv = dynamic_cast<ConvLayer*>(&layer))
        conv->setKernelForm(form);
    else if (auto* transposed = dynamic_cast<TransposedConvLayer*>(&layer))
        transposed->setKernelForm(form);
    else if (auto* dense = dynamic_cast<DenseLayer*>(&layer))
        dense->setKernelForm(form);
    else if (auto* elementwise = dynamic_cast<ElementwiseLayer*>(&layer))
        elementwise->setKernelForm(form);
}

// The chosen constructor reads the rest of the record, so the stream must stand just behind the
// type code. Only the convolution's layout is told the file version.
std::shared_ptr<BaseLayer> readLayer(LayerType type, BaseLayer::LayerMap const& layers,
                                     std::shared_ptr<files::InputStream> const& stream, int version)
{
    switch (type)
    {
        case LayerType::conv:
            return std::make_shared<ConvLayer>(layers, stream, version);
        case LayerType::transposedConv:
            return std::make_shared<TransposedConvLayer>(layers, stream);
        case LayerType::relu:
            return std::make_shared<ReLULayer>(layers, stream);
        case LayerType::elu:
            return std::make_shared<ELULayer>(layers, stream);
        case LayerType::sigmoid:
            return std::make_shared<SigmoidLayer>(layers, stream);
        case LayerType::norm:
            return std::make_shared<NormLayer>(layers, stream);
        case LayerType::fixation:
            return std::make_shared<FixationLayer>(layers, stream);
        case LayerType::concat:
            return std::make_shared<ConcatLayer>(layers, stream);
        case LayerType::control:
            return std::make_shared<ControlLayer>(layers, stream);
        case LayerType::fillMask:
            return std::make_shared<FillMaskLayer>(layers, stream);
        case LayerType::leakyRelu:
            return std::make_shared<LeakyReLULayer>(layers, stream);
        case LayerType::log:
            return std::make_shared<LogLayer>(layers, stream);
        case LayerType::dense:
            return std::make_shared<DenseLayer>(layers, stream);
        // Neither may appear as an ordinary record: loadOrThrow creates the input itself and reads
        // the output after the counted records.
        case LayerType::input:
        case LayerType::output:
            break;
    }
    throw std::invalid_argument("invalid layer type code");
}
} // namespace

// Everything a load builds, committed to the model only once the whole file has been read.
struct NeuralModel::Loaded
{
    BaseLayer::LayerMap layers;
    // Holds layers the map may no longer reach: a repeated name replaces the map entry, while
    // other layers may still point to the earlier layer.
    std::vector<std::shared_ptr<BaseLayer>> owned;
    std::shared_ptr<InputLayer> input;
    std::shared_ptr<OutputLayer> output;
    std::int64_t headerValue0 = 0;
    std::int32_t bytes[5] = {};
    std::int32_t shorts[2] = {};
    std::int32_t frequencySize = 0;
    std::int32_t lookAheadFrames = 0;
    bool flag = false;
    std::int32_t ints[2] = {};
    std::int32_t version = 0;
};

NeuralModel::NeuralModel() : input(std::make_shared<InputLayer>()), output(std::make_shared<OutputLayer>())
{
    // Without a loaded file the input passes straight to the output.
    input->targets.push_back(output.get());
    layers["input"] = input;
    layers["output"] = output;
    ownedLayers = {input, output};
}

NeuralModel::~NeuralModel()
{
    // The handles and the map are released before ownedLayers, so the layers it holds outlive
    // those other references.
    output.reset();
    input.reset();
    layers.clear();
    ownedLayers.clear();
}

bool NeuralModel::loadModel(std::shared_ptr<files::InputStream> stream)
{
    std::string reason;
    return loadModel(std::move(stream), reason);
}

bool NeuralModel::loadModel(std::shared_ptr<files::InputStream> stream, std::string& reason)
{
    try
    {
        if (stream == nullptr)
            fail("no file");
        loadOrThrow(*stream);
        reason.clear();
        return true;
    }
    catch (model_stream::EndOfModelFile const& error)
    {
        // This handler must precede the std::exception one, which would also match. A result may
        // read: truncated: layer "a" (record 3 of 20): the file ends early.
        reason = std::string("truncated: ") + error.what();
    }
    catch (std::exception const& error)
    {
        reason = error.what();
    }
    catch (...)
    {
        reason = "unreadable";
    }
    return false;
}

void NeuralModel::loadOrThrow(files::InputStream& in)
{
    // Layer constructors take the stream as a shared pointer; this one does not own it.
    const std::shared_ptr<files::InputStream> stream(std::shared_ptr<files::InputStream>(), &in);

    if (!in.setPosition(0))
        fail("the file cannot be read from its start");

    // The magic: its length is checked before any of its bytes are read.
    char magicBytes[magicLength];
    // The order matters: with fewer than 4 + 10 = 14 bytes left nothing is read, so a tiny file is
    // reported as not being a model file rather than as truncated.
    if (in.getRemaining() < 4 + magicLength || model_stream::readInt32(in) != magicLength ||
        !in.readExact(magicBytes, magicLength) || std::memcmp(magicBytes, magic, magicLength) != 0)
        fail("not a model file");

    // Any exception before the commit destroys this object and leaves the members of the model as
    // they were.
    Loaded next;
    next.version = model_stream::readInt32(in);
    if (next.version < firstVersion)
        fail("unsupported version " + std::to_string(next.version) + " (4096 or later expected)");
    next.headerValue0 = model_stream::readInt64(in);
    next.bytes[0] = model_stream::readInt8(in);
    next.bytes[1] = model_stream::readInt8(in);
    // Files of version 4096 lack this byte; reading it anyway would shift all later fields by one
    // byte.
    next.bytes[2] = next.version >= versionWithByte3 ? model_stream::readInt8(in) : 0;
    next.bytes[3] = model_stream::readInt8(in);
    next.bytes[4] = model_stream::readInt8(in);
    next.shorts[0] = model_stream::readInt16(in);
    next.shorts[1] = model_stream::readInt16(in);
    next.frequencySize = model_stream::readInt16(in);
    next.lookAheadFrames = model_stream::readInt16(in);
    next.flag = model_stream::readInt8(in) != 0;
    next.ints[0] = model_stream::readInt32(in);
    next.ints[1] = model_stream::readInt32(in);
    if (next.frequencySize < 1 || next.frequencySize > maxFrequencySize)
        fail("frequency size " + std::to_string(next.frequencySize) + " out of range");
    if (next.lookAheadFrames < 0 || next.lookAheadFrames > maxLookAheadFrames)
        fail("look-ahead of " + std::to_string(next.lookAheadFrames) + " frames out of range");

    const auto layerCount = model_stream::readInt32(in);
    if (layerCount > maxLayerCount)
        fail("layer count " + std::to_string(layerCount) + " out of range");

    next.input = std::make_shared<InputLayer>();
    next.layers["input"] = next.input;
    next.owned.push_back(next.input);
    std::unordered_map<BaseLayer const*, FrameShape> shapes;
    std::int64_t elements = 0;
    // Input frames have a single channel, so a first convolution must declare one input channel.
    shapes[next.input.get()] = {next.frequencySize, 1};

    for (int record = 0; record < layerCount; ++record)
    {
        // Declared outside the try block so that the handler can quote it; it is still empty if
        // reading the name itself failed.
        std::string name;
        try
        {
            name = model_stream::readName(in);
            const auto code = model_stream::readInt16(in);
            // The codes from conv to dense run from 2 to 14 without gaps, so a value that passes
            // is a valid enumerator for the cast.
            if (code < static_cast<int>(LayerType::conv) || code > static_cast<int>(LayerType::dense))
                fail("invalid layer type code " + std::to_string(code));
            // The map holds only earlier layers at this point, so a record cannot name itself or a
            // later one as source, and the graph stays free of cycles.
            auto layer = readLayer(static_cast<LayerType>(code), next.layers, stream, next.version);
            shapes[layer.get()] = inferShape(*layer, shapes, elements);
            // Ownership is taken before linking, so the raw pointers that linking spreads refer to
            // a layer that is already kept alive.
            next.owned.push_back(layer);
            layer->linkToSources();
            next.layers[std::move(name)] = std::move(layer);
        }
        catch (std::exception const& error)
        {
            // Keeps the kind (a file that ends early stays one) and names the record.
            const auto where = (name.empty() ? std::string() : "layer \"" + name + "\" ") + "(record " +
                               std::to_string(record + 1) + " of " + std::to_string(layerCount) + "): " + error.what();
            if (dynamic_cast<model_stream::EndOfModelFile const*>(&error) != nullptr)
                throw model_stream::EndOfModelFile(where);
            fail(where);
        }
    }

    try
    {
        next.output = std::make_shared<OutputLayer>(next.layers, stream);
    }
    catch (model_stream::EndOfModelFile const& error)
    {
        throw model_stream::EndOfModelFile(std::string("output record: ") + error.what());
    }
    catch (std::exception const& error)
    {
        fail(std::string("output record: ") + error.what());
    }
    // Compares the shape derived through the whole graph with the header: a stride-2 convolution
    // without a matching upsampling would turn 256 positions into 128 and fail here.
    if (shapes.at(next.output->sources.front()).positions != next.frequencySize)
        fail("the output delivers " + std::to_string(shapes.at(next.output->sources.front()).positions) +
             " positions, the header declares " + std::to_string(next.frequencySize));
    next.owned.push_back(next.output);
    next.output->linkToSources();
    next.layers["output"] = next.output;

    // Commit: nothing below can fail.
    for (auto const& layer : next.owned)
        applyKernelForm(*layer, kernelForm);
    // Swapping moves the old graph into next, which destroys it on return, after the members
    // already refer to the new one.
    layers.swap(next.layers);
    ownedLayers.swap(next.owned);
    input = std::move(next.input);
    output = std::move(next.output);
    headerValue0 = next.headerValue0;
    headerByte1 = next.bytes[0];
    headerByte2 = next.bytes[1];
    headerByte3 = next.bytes[2];
    headerByte4 = next.bytes[3];
    headerByte5 = next.bytes[4];
    headerShort1 = next.shorts[0];
    headerShort2 = next.shorts[1];
    frequencySize = next.frequencySize;
    lookAheadFrames = next.lookAheadFrames;
    headerFlag = next.flag;
    headerInt1 = next.ints[0];
    headerInt2 = next.ints[1];
    version = next.version;
    loaded = true;
}

// Splices control in behind the named layer: A feeding B and C becomes A feeding control, and
// control feeding B and C. A null control, an unknown name or a layer already owned gives false.
bool NeuralModel::insertControlLayer(std::shared_ptr<ControlLayer> const& control, std::string const& after) noexcept
{
    try
    {
        if (control == nullptr)
            return false;
        const auto found = layers.find(after);
        if (found == layers.end() || found->second == nullptr)
            return false;
        // Inserting the same object again behind the same layer would make it its own target, an
        // endless loop.
        for (auto const& owned : ownedLayers)
            if (owned.get() == control.get())
                return false;
        BaseLayer& anchor = *found->second;

        // Everything that can allocate happens before the graph changes.
        std::list<BaseLayer*> formerTargets(anchor.targets);
        std::list<BaseLayer*> onlyControl{control.get()};
        std::vector<BaseLayer*> controlSources{&anchor};
        // Reserving now means that the push_back below cannot reallocate and throw halfway through
        // the relinking.
        ownedLayers.reserve(ownedLayers.size() + 1);
        // Creates the entry or finds an existing one, whose layer is then replaced in the map.
        auto slot = layers.try_emplace("control").first;

        slot->second = control;
        ownedLayers.push_back(control);
        // Swaps with containers built above allocate nothing; the anchor's old targets move to
        // control, and the anchor keeps control alone.
        control->targets.swap(formerTargets);
        control->sources.swap(controlSources);
        anchor.targets.swap(onlyControl);
        // A concatenation tells its sources apart, so the place held by the anchor must now be
        // held by control.
        for (auto* target : control->targets)
            if (auto* concat = dynamic_cast<ConcatLayer*>(target))
                concat->replaceSource(&anchor, control.get());
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool NeuralModel::setKernelForm(kernels::Form form) noexcept
{
    // A refused form leaves both the stored choice and the layers untouched.
    if (!kernels::isAvailable(form))
        return false;
    // Remembered so that a later load applies the same form to its new layers.
    kernelForm = form;
    for (auto const& layer : ownedLayers)
        applyKernelForm(*layer, form);
    for (auto const& entry : layers)
        if (entry.second != nullptr)
            applyKernelForm(*entry.second, form);
    return true;
}

// Only the layers are reset; header values and the loaded flag stay. After a load the input is
// reached three times: as an owned layer, as a map entry and through its own handle.
void NeuralModel::reset()
{
    // Layers a caller placed in the map or as input/output itself are reset as well; a reset
    // twice is harmless.
    for (auto const& layer : ownedLayers)
        layer->reset();
    for (auto const& entry : layers)
        if (entry.second != nullptr)
            entry.second->reset();
    if (input != nullptr)
        input->reset();
    if (output != nullptr)
        output->reset();
}

} // namespace morvane::neural
