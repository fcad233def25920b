#include "plugin/ProcessorWrapper.h"

#include "core/vo/VectorOperations.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace morvane
{
namespace
{

using audio::SpeakerId;
using ChannelType = juce::AudioChannelSet::ChannelType;

/** Flush-to-zero and denormals-are-zero for one block; the caller's MXCSR comes back on
    every way out. */
class ScopedFlushDenormals
{
public:
    static constexpr unsigned int flushAndDenormalsBits = 0x8040;

    ScopedFlushDenormals() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | flushAndDenormalsBits); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }
    ScopedFlushDenormals(ScopedFlushDenormals const&) = delete;
    ScopedFlushDenormals& operator=(ScopedFlushDenormals const&) = delete;

private:
    unsigned int saved;
};

/** Writes the first samples of each signal channel into the host channel of the same index;
    host channels beyond the signal, and samples beyond its length, are cleared. */
void writeToHost(juce::AudioBuffer<float>& output, audio::Signal32 const& signal, int samples)
{
    int const available = std::min(samples, signal.getNumSamples());
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        float* destination = output.getWritePointer(c);
        if (c < signal.getNumChannels() && available > 0)
        {
            vo::copy(signal.getChannel(c), destination, available);
            vo::setToZero(destination + available, samples - available);
        }
        else
        {
            vo::setToZero(destination, samples);
        }
    }
}

int ceilingDivision(int numerator, int denominator)
{
    return (numerator + denominator - 1) / denominator;
}

} // namespace

SpeakerId ProcessorWrapper::speakerForChannelType(ChannelType type)
{
    switch (type)
    {
        case ChannelType::left:
            return SpeakerId::Left;
        case ChannelType::right:
            return SpeakerId::Right;
        case ChannelType::centre:
            return SpeakerId::Center;
        case ChannelType::LFE:
            return SpeakerId::LowFrequencyEffects;
        case ChannelType::leftSurround:
        case ChannelType::leftSurroundRear:
            return SpeakerId::LeftSurround;
        case ChannelType::rightSurround:
        case ChannelType::rightSurroundRear:
            return SpeakerId::RightSurround;
        case ChannelType::leftCentre:
            return SpeakerId::LeftOfCenter;
        case ChannelType::rightCentre:
            return SpeakerId::RightOfCenter;
        case ChannelType::centreSurround:
            return SpeakerId::Surround;
        case ChannelType::leftSurroundSide:
            return SpeakerId::SideLeft;
        case ChannelType::rightSurroundSide:
            return SpeakerId::SideRight;
        case ChannelType::topMiddle:
            return SpeakerId::TopMiddle;
        case ChannelType::topFrontLeft:
            return SpeakerId::TopFrontLeft;
        case ChannelType::topFrontCentre:
            return SpeakerId::TopFrontCenter;
        case ChannelType::topFrontRight:
            return SpeakerId::TopFrontRight;
        case ChannelType::topRearLeft:
            return SpeakerId::TopRearLeft;
        case ChannelType::topRearCentre:
            return SpeakerId::TopRearCenter;
        case ChannelType::topRearRight:
            return SpeakerId::TopRearRight;
        case ChannelType::topSideLeft:
            return SpeakerId::TopSideLeft;
        case ChannelType::topSideRight:
            return SpeakerId::TopSideRight;
        default:
            return SpeakerId::Undefined;
    }
}

audio::AudioFormat ProcessorWrapper::getFormatFromChannelSet(juce::AudioChannelSet const& channelSet, double sampleRate)
{
    audio::AudioFormat format;
    format.createDefaultChannelMapping(channelSet.size());
    format.sampleRate = sampleRate;
    for (int i = 0; i < channelSet.size(); ++i)
        format.setSpeakerId(i, speakerForChannelType(channelSet.getTypeOfChannel(i)));
    format.updateSpeakerDescriptions();
    return format;
}

void ProcessorWrapper::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    try
    {
        processor->setEstimatedBlockSize(maximumExpectedSamplesPerBlock);

        auto const inputSet = getBusCount(true) > 0 ? getChannelLayoutOfBus(true, 0) : juce::AudioChannelSet();
        auto const outputSet = getBusCount(false) > 0 ? getChannelLayoutOfBus(false, 0) : juce::AudioChannelSet();
        auto const input = getFormatFromChannelSet(inputSet, sampleRate);
        auto const output = getFormatFromChannelSet(outputSet, sampleRate);

        if (input.getNumOfChannels() == 0 || output.getNumOfChannels() == 0)
        {
            processor->setFormat(input.withNumOfChannels(1), output.withNumOfChannels(1));
            return;
        }
        if (!(input == processor->getInputFormat()) || !(output == processor->getOutputFormat()))
            processor->setFormat(input, output);
        processor->reset();

        auto const info = processor->getProcessingInfo();
        reportedLatency = info.latencySamples + info.extraLatencySamples;
        // What a block published before is superseded by what is reported now.
        publishedLatency.store(noPublishedLatency);
        if (reportedLatency != getLatencySamples())
            setLatencySamples(reportedLatency);

        // Everything the block path uses, sized for the largest block the host announced:
        // input stores for every block the processor may still share plus the one being
        // filled, and an output queue for two blocks beside twice the longer of the latency
        // and the retained input (a mode change may lengthen the latency while running).
        preparedBlockSize = std::max(maximumExpectedSamplesPerBlock, 1);
        int const inputChannels = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
        int const outputChannels = getTotalNumOutputChannels();
        int const retained = std::max(processor->getRetainedInputSamples(), 0);
        auto const stores = static_cast<std::size_t>(ceilingDivision(retained, preparedBlockSize) + 2);
        inputBlocks.clear();
        inputBlocks.reserve(stores);
        while (inputBlocks.size() < stores)
            inputBlocks.emplace_back(inputChannels, preparedBlockSize);
        nextInputBlock = 0;
        spareInputBlock = audio::Signal32();
        busInputs.reserve(static_cast<std::size_t>(getBusCount(true)));
        busOutputs.reserve(static_cast<std::size_t>(std::max(getBusCount(false), 1)));

        outputQueue = audio::Signal32();
        ensureOutputQueueCapacity(outputChannels,
                                  2 * std::max({info.latencySamples, retained, 0}) + 2 * preparedBlockSize);
        // Every store the blocks use is written once here, so that the first blocks fault no
        // memory in: the shell's own, then the processor's.
        for (auto& block : inputBlocks)
            block.setToZero();
        outputQueue.setToZero();
        processor->prepareWorkingMemory();
        clearOutputQueue();
        if (queuePreDelay > 0)
            primeOutputQueue(queuePreDelay);
    }
    catch (...)
    {
        // A host-facing call: a failed activation leaves the previous state, and the block
        // path outputs silence until a format fits.
    }
}

void ProcessorWrapper::clearOutputQueue() noexcept
{
    outputQueueRead = 0;
    outputQueueLength = 0;
}

void ProcessorWrapper::ensureOutputQueueCapacity(int channels, int samples)
{
    if (outputQueue.getNumChannels() == channels && outputQueue.getNumSamples() >= samples)
        return;
    outputQueue = audio::Signal32(channels, samples);
    clearOutputQueue();
}

void ProcessorWrapper::primeOutputQueue(int samples)
{
    int const channels = getTotalNumOutputChannels();
    if (samples <= 0 || channels <= 0)
        return;
    // Room for the primed samples and a block of the largest size seen beside them.
    int const needed = outputQueueLength + samples + std::max(getBlockSize(), 1);
    if (outputQueue.getNumChannels() != channels || outputQueue.getNumSamples() < needed)
    {
        clearOutputQueue();
        ensureOutputQueueCapacity(channels, samples + 2 * std::max(getBlockSize(), 1));
    }
    int const capacity = outputQueue.getNumSamples();
    int const write = (outputQueueRead + outputQueueLength) % capacity;
    int const first = std::min(samples, capacity - write);
    for (int c = 0; c < channels; ++c)
    {
        vo::setToZero(outputQueue.getChannel(c) + write, first);
        vo::setToZero(outputQueue.getChannel(c), samples - first);
    }
    outputQueueLength += samples;
}

void ProcessorWrapper::pushToOutputQueue(audio::Signal32 const& processed, int firstSample) noexcept
{
    int const capacity = outputQueue.getNumSamples();
    int const samples = std::min(processed.getNumSamples() - firstSample, capacity - outputQueueLength);
    if (samples <= 0)
        return;
    int const write = (outputQueueRead + outputQueueLength) % capacity;
    int const first = std::min(samples, capacity - write);
    for (int c = 0; c < outputQueue.getNumChannels(); ++c)
    {
        float* ring = outputQueue.getChannel(c);
        if (c < processed.getNumChannels())
        {
            float const* source = processed.getChannel(c) + firstSample;
            vo::copy(source, ring + write, first);
            vo::copy(source + first, ring, samples - first);
        }
        else
        {
            vo::setToZero(ring + write, first);
            vo::setToZero(ring, samples - first);
        }
    }
    outputQueueLength += samples;
}

void ProcessorWrapper::popFromOutputQueue(juce::AudioBuffer<float>& output, int n) noexcept
{
    int const capacity = outputQueue.getNumSamples();
    int const samples = std::min(n, outputQueueLength);
    int const first = std::min(samples, capacity - outputQueueRead);
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        float* destination = output.getWritePointer(c);
        if (c < outputQueue.getNumChannels())
        {
            float const* ring = std::as_const(outputQueue).getChannel(c);
            vo::copy(ring + outputQueueRead, destination, first);
            vo::copy(ring, destination + first, samples - first);
            vo::setToZero(destination + samples, n - samples);
        }
        else
        {
            vo::setToZero(destination, n);
        }
    }
    outputQueueLength -= samples;
    outputQueueRead = outputQueueLength == 0 ? 0 : (outputQueueRead + samples) % capacity;
}

audio::Signal32& ProcessorWrapper::inputBlockFor(int channels, int samples)
{
    // A store the processor still shares is never written into. The processor lets go of
    // blocks oldest first, so the search from the cursor ends at once in steady state.
    std::size_t const count = inputBlocks.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        auto& block = inputBlocks[(nextInputBlock + i) % count];
        if (block.isUnique() && block.getNumChannels() == channels && block.getData()->numSamples >= samples)
        {
            nextInputBlock = (nextInputBlock + i + 1) % count;
            block.ensureDimensions(channels, samples);
            return block;
        }
    }
    spareInputBlock = audio::Signal32(channels, samples);
    return spareInputBlock;
}

void ProcessorWrapper::reportPublishedLatency()
{
    int const latency = publishedLatency.exchange(noPublishedLatency);
    if (latency != noPublishedLatency && latency != getLatencySamples())
        setLatencySamples(latency);
}

void ProcessorWrapper::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    internalProcess(buffer, false);
}

void ProcessorWrapper::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    internalProcess(buffer, true);
}

void ProcessorWrapper::internalProcess(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    ScopedFlushDenormals const flushDenormals;
    int const n = buffer.getNumSamples();
    if (n <= 0)
        return;
    if (preparedBlockSize < 1 || n <= preparedBlockSize)
    {
        processPiece(buffer, bypassed);
        return;
    }
    // A block beyond the announced maximum goes through in pieces of the prepared size, so
    // that no store sized by prepareToPlay is outgrown. The views refer to the host's
    // channels; their pointer arrays fit the framework's own space (up to 31 channels, more
    // than a layout the wrapper accepts), so they allocate nothing.
    float* const* channels = buffer.getArrayOfWritePointers();
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece(channels, buffer.getNumChannels(), start, std::min(preparedBlockSize, n - start));
        processPiece(piece, bypassed);
    }
}

void ProcessorWrapper::processPiece(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    int const n = buffer.getNumSamples();
    try
    {
        auto const info = processor->getProcessingInfo();
        int const latency = info.latencySamples + info.extraLatencySamples;
        if (latency != reportedLatency)
        {
            reportedLatency = latency;
            publishedLatency.store(latency);
            if (juce::MessageManager::existsAndIsCurrentThread())
                reportPublishedLatency();
        }
        if (queuePreDelay != info.latencySamples)
        {
            queuePreDelay = info.latencySamples;
            clearOutputQueue();
            processor->reset();
            primeOutputQueue(queuePreDelay);
        }

        int const numInputBuses = getBusCount(true);
        int const mainInputChannels = numInputBuses > 0 ? getChannelCountOfBus(true, 0) : 0;
        if (mainInputChannels != processor->getInputFormat().getNumOfChannels())
        {
            buffer.clear();
            return;
        }

        audio::Signal32 processed;
        if (numInputBuses < 2)
        {
            auto const input = getBusBuffer(buffer, true, 0);
            auto& block = inputBlockFor(mainInputChannels, n);
            for (int c = 0; c < mainInputChannels; ++c)
                vo::copy(input.getReadPointer(c), block.getChannel(c), n);
            processed = processor->process(block, bypassed);
        }
        else
        {
            busInputs.clear();
            for (int bus = 0; bus < numInputBuses; ++bus)
            {
                auto const input = getBusBuffer(buffer, true, bus);
                audio::Signal32 block(input.getNumChannels(), n);
                for (int c = 0; c < input.getNumChannels(); ++c)
                    vo::copy(input.getReadPointer(c), block.getChannel(c), n);
                busInputs.push_back(std::move(block));
            }
            busOutputs.clear();
            processor->process(busInputs, busOutputs, bypassed);
            if (!busOutputs.empty())
                processed = busOutputs.front();
        }

        if (getBusCount(false) == 0)
            return;
        auto output = getBusBuffer(buffer, false, 0);
        if (queuePreDelay > 0 && outputQueueLength == 0 && processed.getNumSamples() >= n)
        {
            // Once the latency is taken up the queue is empty after every block of a steady
            // stream: the block goes to the host directly and only what is left is queued.
            writeToHost(output, processed, n);
            pushToOutputQueue(processed, n);
        }
        else if (queuePreDelay > 0)
        {
            pushToOutputQueue(processed);
            if (outputQueueLength >= n)
                popFromOutputQueue(output, n);
            else
                output.clear();
        }
        else
        {
            writeToHost(output, processed, n);
        }
    }
    catch (std::exception const& error)
    {
        std::fputs(error.what(), stderr);
        if (getTotalNumOutputChannels() > 0)
            buffer.clear();
    }
    catch (...)
    {
        std::fputs(unknownExceptionText, stderr);
        std::fputc('\n', stderr);
        if (getTotalNumOutputChannels() > 0)
            buffer.clear();
    }
}

} // namespace morvane
