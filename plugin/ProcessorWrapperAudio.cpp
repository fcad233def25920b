/*
 * Turns the host's bus layout and audio blocks into calls of the wrapped processor. Activation
 * builds one format per side from the first bus, resets the processor, reports the latency and
 * sizes the stores; after that both block entry points meet in internalProcess, which hands pieces
 * of at most the prepared size to processPiece. There the input is copied into the wrapper's own
 * signals, processed, and written back directly or through the output queue. The queue makes up
 * for the samples a processor with latency holds back. A latency change travels from the block
 * path to the message thread through one atomic, while reportedLatency and queuePreDelay are the
 * block path's own record of what it has already handled.
 */
#include "plugin/ProcessorWrapper.h"

#include "core/vo/VectorOperations.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace morvane
{
namespace
{

using audio::SpeakerId;
using ChannelType = juce::AudioChannelSet::ChannelType;

/** Writes the first samples of each signal channel into the host channel of the same index;
    host channels beyond the signal, and samples beyond its length, are cleared. */
void writeToHost(juce::AudioBuffer<float>& output, audio::Signal32 const& signal, int samples)
{
    // A signal shorter than the block is padded: 100 samples for a block of 256 are copied and the
    // remaining 156 zeroed, so no stale host input stays audible in the output.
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
        // Two framework types share one speaker here. A 5.1 set names its surrounds leftSurround
        // and a 7.1 set names its rear pair leftSurroundRear, while the side pair of 7.1 gets
        // SideLeft and SideRight below, so the eight channels of 7.1 stay distinct.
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
    // Overwrites the default speaker of every channel, also with Undefined where the type has no
    // counterpart, so a discrete channel doesn't keep a position guessed from the channel count.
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

        // Only the first bus of each side shapes the format; a side without buses gives an empty
        // set and so a format of no channels.
        auto const inputSet = getBusCount(true) > 0 ? getChannelLayoutOfBus(true, 0) : juce::AudioChannelSet();
        auto const outputSet = getBusCount(false) > 0 ? getChannelLayoutOfBus(false, 0) : juce::AudioChannelSet();
        auto const input = getFormatFromChannelSet(inputSet, sampleRate);
        auto const output = getFormatFromChannelSet(outputSet, sampleRate);

        // The processor still gets a one-channel format on both sides, but nothing below runs: no
        // reset, no latency report, no store sizes. Without a main input, processPiece then
        // compares 0 channels with the format's 1 and clears the block.
        if (input.getNumOfChannels() == 0 || output.getNumOfChannels() == 0)
        {
            processor->setFormat(input.withNumOfChannels(1), output.withNumOfChannels(1));
            return;
        }
        if (!(input == processor->getInputFormat()) || !(output == processor->getOutputFormat()))
            processor->setFormat(input, output);
        processor->reset();

        auto const info = processor->getProcessingInfo();
        // The host is told the sum, while the queue is primed with latencySamples alone. With 64
        // and 16 the host compensates 80 samples and the queue starts with 64 zeros.
        reportedLatency = info.latencySamples + info.extraLatencySamples;
        // What a block published before is superseded by what is reported now.
        publishedLatency.store(noPublishedLatency);
        if (reportedLatency != getLatencySamples())
            setLatencySamples(reportedLatency);

        int const inputChannels = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
        stores.prepare(inputChannels, getTotalNumOutputChannels(), maximumExpectedSamplesPerBlock,
                       processor->getRetainedInputSamples(), info.latencySamples);
        // Reserved here so that push_back in the block path doesn't grow the vectors; clear()
        // keeps their capacity.
        busInputs.reserve(static_cast<std::size_t>(getBusCount(true)));
        busOutputs.reserve(static_cast<std::size_t>(std::max(getBusCount(false), 1)));
        // The shell's stores are written once by now; the processor's own come next, so that
        // the first blocks fault no memory in.
        processor->prepareWorkingMemory();
        primeOutputQueue();
    }
    catch (...)
    {
        // A host-facing call: a failed activation leaves the previous state, and the block
        // path outputs silence until a format fits.
    }
}

void ProcessorWrapper::primeOutputQueue()
{
    // Uses the pre-delay the block path last took over, which is 0 before the first block. If the
    // processor's latency differs, the next block notices and primes again.
    stores.primeQueue(queuePreDelay, getTotalNumOutputChannels(), std::max(getBlockSize(), 1));
}

void ProcessorWrapper::reportPublishedLatency()
{
    // Reading and clearing in one step keeps a value that a block publishes meanwhile: it is
    // either returned here or left for the next poll.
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
    juce::ScopedNoDenormals const noDenormals;
    int const n = buffer.getNumSamples();
    if (n <= 0)
        return;
    int const preparedBlockSize = stores.getBlockSize();
    // The test for a size below 1 also protects the loop further down, which would never advance
    // with a step of 0.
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
    // With a prepared size of 512, a block of 1200 runs as pieces of 512, 512 and 176, each with
    // its own latency check and queue step.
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
        // Compared with the block path's own copy, not the framework's value, so a change is
        // published once and not again in each block until the message thread takes it over.
        if (latency != reportedLatency)
        {
            reportedLatency = latency;
            publishedLatency.store(latency);
            if (juce::MessageManager::existsAndIsCurrentThread())
                reportPublishedLatency();
        }
        // The order matters: old samples leave the queue and the processor drops its history
        // before the new zeros go in. Otherwise audio from the former latency would sit ahead of
        // the priming and the delay would no longer match.
        if (queuePreDelay != info.latencySamples)
        {
            queuePreDelay = info.latencySamples;
            stores.clearQueue();
            processor->reset();
            primeOutputQueue();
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
            // The framework's buffer shares its channels between input and output, so the input is
            // copied out before the result is written over it.
            auto const input = getBusBuffer(buffer, true, 0);
            auto& block = stores.inputBlockFor(mainInputChannels, n);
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
            // Just the first output bus reaches the host. If the processor delivers none,
            // processed stays as constructed, without samples to copy.
            busOutputs.clear();
            processor->process(busInputs, busOutputs, bypassed);
            if (!busOutputs.empty())
                processed = busOutputs.front();
        }

        if (getBusCount(false) == 0)
            return;
        auto output = getBusBuffer(buffer, false, 0);
        // With a latency of 64 and blocks of 256, the queue starts with 64 zeros. If the first
        // call yields 192 samples, 256 are queued and popped, leaving it empty; a next result of
        // 256 then takes this shortcut. A non-empty queue rules it out, since its older samples
        // must go first.
        if (queuePreDelay > 0 && stores.getQueuedSamples() == 0 && processed.getNumSamples() >= n)
        {
            // Once the latency is taken up the queue is empty after every block of a steady
            // stream: the block goes to the host directly and only what is left is queued.
            writeToHost(output, processed, n);
            stores.pushToQueue(processed, n);
        }
        else if (queuePreDelay > 0)
        {
            stores.pushToQueue(processed);
            // With too few samples queued the host gets a silent block and nothing is popped, so
            // what is queued stays in order for later blocks.
            if (stores.getQueuedSamples() >= n)
                stores.popFromQueue(output, n);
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
