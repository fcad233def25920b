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

/** Zero queue entries to warm the queue's slot ring with, beyond any latency chunks. */
constexpr int queueSlotsToWarm = 32;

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
        if (reportedLatency != getLatencySamples())
            setLatencySamples(reportedLatency);

        // Everything the block path uses, sized for the largest block the host announced.
        int const preparedBlockSize = std::max(maximumExpectedSamplesPerBlock, 1);
        int const inputChannels = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
        int const outputChannels = getTotalNumOutputChannels();
        for (auto& block : inputBlocks)
            block = audio::Signal32(inputChannels, preparedBlockSize);
        outputBlock = audio::Signal32(outputChannels, preparedBlockSize);
        zeroBlock = audio::Signal32(outputChannels, std::max({preparedBlockSize, info.latencySamples, 1}), 0.0f);
        busInputs.reserve(static_cast<std::size_t>(getBusCount(true)));
        busOutputs.reserve(static_cast<std::size_t>(std::max(getBusCount(false), 1)));

        // Grows the queue's ring of block slots now rather than on the audio thread.
        outputQueue.clear();
        audio::Signal32 slotWarmer = zeroBlock;
        slotWarmer.ensureDimensions(outputChannels, 1);
        for (int i = 0; i < queueSlotsToWarm; ++i)
            outputQueue.add(slotWarmer);
        outputQueue.clear();
        if (queuePreDelay > 0)
            primeOutputQueue(queuePreDelay);
    }
    catch (...)
    {
        // A host-facing call: a failed activation leaves the previous state, and the block
        // path outputs silence until a format fits.
    }
}

void ProcessorWrapper::primeOutputQueue(int samples)
{
    int const channels = getTotalNumOutputChannels();
    if (samples <= 0 || channels <= 0)
        return;
    if (zeroBlock.getNumChannels() != channels || zeroBlock.getNumSamples() < 1)
        zeroBlock = audio::Signal32(channels, samples, 0.0f);
    for (int remaining = samples; remaining > 0;)
    {
        // A view of the zero block: the queue shares its store and never writes into it.
        audio::Signal32 view = zeroBlock;
        int const chunk = std::min(remaining, zeroBlock.getNumSamples());
        view.ensureDimensions(channels, chunk);
        outputQueue.add(view);
        remaining -= chunk;
    }
}

audio::Signal32& ProcessorWrapper::inputBlockFor(int channels, int samples)
{
    // A block the processor still holds a share of is never written into.
    for (auto& block : inputBlocks)
        if (block.isUnique() && block.getNumChannels() == channels)
        {
            block.ensureDimensions(channels, samples);
            return block;
        }
    spareInputBlock = audio::Signal32(channels, samples);
    return spareInputBlock;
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

    try
    {
        auto const info = processor->getProcessingInfo();
        int const latency = info.latencySamples + info.extraLatencySamples;
        if (latency != reportedLatency)
        {
            reportedLatency = latency;
            if (latency != getLatencySamples())
                setLatencySamples(latency);
        }
        if (queuePreDelay != info.latencySamples)
        {
            queuePreDelay = info.latencySamples;
            outputQueue.clear();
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
        if (queuePreDelay > 0)
        {
            outputQueue.add(processed);
            if (outputQueue.getLength() >= n)
            {
                outputBlock.ensureDimensions(getTotalNumOutputChannels(), n);
                outputQueue.get(outputBlock);
                writeToHost(output, outputBlock, n);
            }
            else
            {
                output.clear();
            }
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
