/*
 * Runs the plugin wrapper the way a host would: construct, prepareToPlay, then processBlock,
 * mostly around a fake processor whose latency, hop and failures the tests set. The wrapper passes
 * audio through a queue primed with zeros for the latency, cuts long blocks to the prepared size
 * and turns errors into silence. Further tests cover the channel mapping, the state load, the
 * settings file and the reporting of latency between threads. One test puts the real engine behind
 * the wrapper to show that the cutting does not alter its output.
 */
#include "plugin/ProcessorWrapper.h"

#include "FakeProcessor.h"
#include "HeapAllocationCounter.h"
#include "TemporaryRoots.h"
#include "core/vo/AlignedMemory.h"
#include "plugin/ParameterWrapper.h"
#include "plugin/PresetCustomData.h"
#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <atomic>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

using morvane::ProcessorWrapper;
using morvane::audio::SpeakerId;
using quellum::testing::FakeProcessor;
using Set = juce::AudioChannelSet;

namespace
{

/** The wrapper in a host whose application path the test chooses. */
class TestWrapper : public ProcessorWrapper
{
public:
    explicit TestWrapper(std::shared_ptr<FakeProcessor> fake, juce::String host = "/usr/bin/testhost")
        : ProcessorWrapper(std::move(fake), "Quellum 3", "Quellum 3", 0x514C4D33u, "3.0.4", 14,
                           BusesProperties().withInput("Input", Set::stereo()).withOutput("Output", Set::stereo())),
          hostPath(std::move(host))
    {}

    // Calls made while the base constructor runs do not reach this override, since hostPath is not
    // constructed until after it.
    juce::String getHostApplicationPath() const override { return hostPath; }

    juce::String hostPath;
};

class ProcessorWrapperTest : public ::testing::Test
{
protected:
    /** Runs n samples of a ramp (1, 2, 3, ...) through the wrapper in blocks; returns the
        left channel of the output. */
    static std::vector<float> run(ProcessorWrapper& wrapper, int n, int blockSize)
    {
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += blockSize)
        {
            // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488.
            juce::AudioBuffer<float> block(2, std::min(blockSize, n - start));
            // The ramp starts at 1, so a zero in the output can only be priming or silence, and a
            // delay of d samples shows as the value i - d + 1 at index i. Each call of run starts
            // the ramp again.
            for (int i = 0; i < block.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample(c, i, static_cast<float>(start + i + 1));
            wrapper.processBlock(block, midi);
            for (int i = 0; i < block.getNumSamples(); ++i)
                out.push_back(block.getSample(0, i));
        }
        return out;
    }

    // Declaration order matters: JUCE is started before the other members are made and shut down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI framework;
    morvane::testing::TemporaryRoots roots;
    std::shared_ptr<FakeProcessor> processor = std::make_shared<FakeProcessor>();
};

juce::AudioProcessor::BusesLayout layoutOf(Set const& input, Set const& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    return layout;
}

// A JUCE channel set keeps its channels in the order of their type values, not in the order of
// adding, so expected speakers must be listed in that order.
Set setOf(std::initializer_list<Set::ChannelType> types)
{
    Set set;
    for (auto const type : types)
        set.addChannel(type);
    return set;
}

} // namespace

TEST(ProcessorWrapperFormats, MapEveryChannelTypeToItsSpeaker)
{
    struct Case
    {
        char const* name;
        Set set;
        std::vector<SpeakerId> speakers;
    };
    using S = SpeakerId;
    // The rear pair of 7.1.2 and the plain surround pair of 7.1 SDDS both become LeftSurround and
    // RightSurround, while the side pair of 7.1.2 has speakers of its own. A channel without a
    // match still keeps its place as Undefined, so the speakers stay aligned with the channels.
    Case const cases[] = {
        {"mono", Set::mono(), {S::Center}},
        {"stereo", Set::stereo(), {S::Left, S::Right}},
        {"7.1.2",
         Set::create7point1point2(),
         {S::Left, S::Right, S::Center, S::LowFrequencyEffects, S::SideLeft, S::SideRight, S::LeftSurround,
          S::RightSurround, S::TopSideLeft, S::TopSideRight}},
        {"7.1 SDDS",
         Set::create7point1SDDS(),
         {S::Left, S::Right, S::Center, S::LowFrequencyEffects, S::LeftSurround, S::RightSurround, S::LeftOfCenter,
          S::RightOfCenter}},
        {"tops and centre surround",
         setOf({Set::centreSurround, Set::topMiddle, Set::topFrontLeft, Set::topFrontCentre, Set::topFrontRight,
                Set::topRearLeft, Set::topRearCentre, Set::topRearRight}),
         {S::Surround, S::TopMiddle, S::TopFrontLeft, S::TopFrontCenter, S::TopFrontRight, S::TopRearLeft,
          S::TopRearCenter, S::TopRearRight}},
        {"no speaker of ours",
         setOf({Set::wideLeft, Set::wideRight, Set::LFE2, Set::ambisonicACN0, Set::bottomFrontLeft,
                Set::discreteChannel0}),
         {S::Undefined, S::Undefined, S::Undefined, S::Undefined, S::Undefined, S::Undefined}},
    };
    for (auto const& c : cases)
    {
        auto const format = ProcessorWrapper::getFormatFromChannelSet(c.set, 48000.0);
        EXPECT_EQ(format.speakers, c.speakers) << c.name;
        EXPECT_EQ(format.sampleRate, 48000.0) << c.name;
        ASSERT_EQ(format.descriptions.size(), c.speakers.size()) << c.name;
    }
}

TEST_F(ProcessorWrapperTest, RegistersOneParameterPerProcessorParameterAndLeavesTheListenersFirst)
{
    auto wrapper = std::make_unique<TestWrapper>(processor);
    EXPECT_EQ(wrapper->getName(), "Morvane Quellum 3");
    EXPECT_EQ(wrapper->getParameters().size(), 3);
    // The wrapper and its three parameter wrappers listen to the processor.
    EXPECT_EQ(processor->getPropertyValue(ProcessorWrapper::displayNamePropertyId).get<std::string>(), "Quellum 3");
    wrapper.reset();
    // Nobody is left to be called: every announcement after this reaches no destroyed object.
    processor->setParameterValueAndNotifyAsGesture(0, 5.0f);
    processor->notifySettingsChanged();
    // Only the fixture still owns the processor, so neither the wrapper nor its parameters left a
    // shared pointer behind.
    EXPECT_EQ(processor.use_count(), 1);
}

TEST_F(ProcessorWrapperTest, PreparingSetsTheFormatOnlyWhenItChangesAndResetsEveryTime)
{
    TestWrapper wrapper(processor);
    wrapper.prepareToPlay(48000.0, 512);
    // The same rate, size and layout again: the format stays as set, but the processor is still
    // reset, so no audio from before carries over.
    wrapper.prepareToPlay(48000.0, 512);
    EXPECT_EQ(processor->setFormatCalls, 1);
    EXPECT_EQ(processor->resetCalls, 2);
    EXPECT_EQ(processor->getInputFormat().speakers, (std::vector<SpeakerId>{SpeakerId::Left, SpeakerId::Right}));
    EXPECT_EQ(processor->getEstimatedBlockSize(), 512);
    // A new sample rate alone is enough to set the format again.
    wrapper.prepareToPlay(96000.0, 512);
    EXPECT_EQ(processor->setFormatCalls, 2);
}

TEST_F(ProcessorWrapperTest, PrimesTheQueueWithTheLatencyAndPrimesAgainWhenItChanges)
{
    TestWrapper wrapper(processor);
    // The host is told the sum, 1536 + 10 = 1546, but only the 1536 are primed as zeros in the
    // queue. The loop below therefore finds the first ramp value at index 1536.
    processor->latency = 1536;
    processor->extraLatency = 10;
    wrapper.prepareToPlay(48000.0, 512);
    EXPECT_EQ(wrapper.getLatencySamples(), 1546);

    int const resetsBefore = processor->resetCalls;
    auto const out = run(wrapper, 4096, 512);
    EXPECT_EQ(processor->resetCalls, resetsBefore + 1); // the first block adopts the latency
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i < 1536 ? 0.0f : static_cast<float>(i - 1536 + 1)) << i;

    // A new latency is reported and primed by the next block.
    processor->latency = 700;
    // The switch starts from an emptied queue: 700 zeros, which end 188 samples into the third
    // block of 256, and then the new ramp from 1. Samples left over from the first run would show
    // up here as large values.
    auto const later = run(wrapper, 1024, 256);
    EXPECT_EQ(wrapper.getLatencySamples(), 710);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(later[static_cast<std::size_t>(i)], i < 700 ? 0.0f : static_cast<float>(i - 700 + 1)) << i;
}

TEST_F(ProcessorWrapperTest, LeavesEmptyBlocksAloneAndSilencesMismatchedInputs)
{
    TestWrapper wrapper(processor);
    processor->latency = 64;
    wrapper.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty(2, 0);
    wrapper.processBlock(empty, midi);
    // Changed between two empty blocks to show that a block without samples returns before the
    // latency is compared.
    processor->latency = 128;
    wrapper.processBlock(empty, midi);
    EXPECT_EQ(wrapper.getLatencySamples(), 64); // not even the latency is looked at

    // The processor was set up for mono, the host sends stereo.
    wrapper.releaseResources();
    ASSERT_TRUE(wrapper.setBusesLayout(layoutOf(Set::mono(), Set::mono())));
    wrapper.prepareToPlay(48000.0, 512);
    // The layout goes to stereo without another prepareToPlay, so the processor keeps its mono
    // format while the block brings two channels.
    ASSERT_TRUE(wrapper.setBusesLayout(layoutOf(Set::stereo(), Set::stereo())));
    juce::AudioBuffer<float> block(2, 256);
    block.clear();
    // One sample that is not zero, so that silence in the output can be told from input passed
    // through.
    block.setSample(0, 3, 1.0f);
    wrapper.processBlock(block, midi);
    EXPECT_EQ(block.getMagnitude(0, 256), 0.0f);
}

TEST_F(ProcessorWrapperTest, AFailingBlockIsSilentNamesItsErrorAndKeepsTheControlRegister)
{
    TestWrapper wrapper(processor);
    wrapper.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    // MXCSR holds the rounding and denormal modes of this thread. The wrapper changes it for the
    // processing and must put it back, also when the processor throws, or the host's own
    // arithmetic would run with other settings.
    unsigned int const before = _mm_getcsr();

    struct Case
    {
        FakeProcessor::Failure failure;
        std::string text;
    };
    for (auto const& c :
         {Case{FakeProcessor::Failure::none, ""},
          Case{FakeProcessor::Failure::standardException, "IPP exception: test failure"},
          Case{FakeProcessor::Failure::otherException, std::string(ProcessorWrapper::unknownExceptionText) + "\n"}})
    {
        processor->failure = c.failure;
        juce::AudioBuffer<float> block(2, 128);
        block.clear();
        // Without a failure this sample must come back in place. With one it must be gone, since a
        // block is processed in place and would otherwise send the input on to the host.
        block.setSample(1, 5, 0.5f);
        ::testing::internal::CaptureStderr();
        wrapper.processBlock(block, midi);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.text);
        EXPECT_EQ(_mm_getcsr(), before);
        // 0x8000 is flush-to-zero and 0x0040 denormals-are-zero. The fake records the register
        // while it processes, which shows that both are on at that moment.
        EXPECT_EQ(processor->mxcsrDuringProcess & 0x8040u, 0x8040u);
        EXPECT_EQ(block.getSample(1, 5), c.failure == FakeProcessor::Failure::none ? 0.5f : 0.0f);
    }
}

TEST_F(ProcessorWrapperTest, BypassReachesTheProcessor)
{
    TestWrapper wrapper(processor);
    wrapper.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    wrapper.processBlockBypassed(block, midi);
    EXPECT_TRUE(processor->lastBypass);
    // The bypass holds for one block only: the next normal block must clear it again.
    wrapper.processBlock(block, midi);
    EXPECT_FALSE(processor->lastBypass);
}

// Settings the processor loads during the host's own state load are not echoed to the host;
// once the load ended, however it ended, they are again.
TEST_F(ProcessorWrapperTest, TheHostHearsSettingsAgainAfterAStateLoadThatFailed)
{
    // Announces new settings in the middle of the load and then throws, so the test covers both
    // the muting and its end when the load is left through an exception.
    struct ThrowingWrapper : TestWrapper
    {
        using TestWrapper::TestWrapper;
        bool parseSettings(std::shared_ptr<morvane::files::InputStream>, unsigned int, bool) override
        {
            getProcessor()->notifySettingsChanged();
            throw std::runtime_error("state parse failed");
        }
    };
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++calls; }
        void parameterGestureChanged(int, bool) override {}
        int calls = 0;
    } counter;

    juce::MemoryBlock blob;
    // The temporary wrapper is destroyed at the end of this statement, so it no longer listens to
    // the processor when the next one is built.
    TestWrapper(processor).getStateInformation(blob);
    ASSERT_GT(blob.getSize(), 12u);
    ThrowingWrapper wrapper(processor);
    for (auto* parameter : wrapper.getParameters())
        parameter->addListener(&counter);

    // The exception must not reach the host; it comes out as false.
    EXPECT_FALSE(wrapper.loadHostState(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_EQ(counter.calls, 0) << "the host's own state load is not echoed";
    processor->notifySettingsChanged();
    // One call for each parameter. If the muting had outlasted the failed load, the count would
    // still be 0.
    EXPECT_EQ(counter.calls, wrapper.getParameters().size());

    for (auto* parameter : wrapper.getParameters())
        parameter->removeListener(&counter);
}

TEST_F(ProcessorWrapperTest, SettingsFileNameAndVstCallbacks)
{
    // The blank and the colon drop out, and a name that already ends in the number does not get it
    // twice: "Quellum 3" with 3 gives Quellum3, not Quellum33.
    EXPECT_EQ(ProcessorWrapper::settingsFileName("Quellum 3", 3), "Quellum3.prop");
    EXPECT_EQ(ProcessorWrapper::settingsFileName("Tool:", 2), "Tool2.prop");
    EXPECT_EQ(ProcessorWrapper::settingsFileName("Tool ", 2), "Tool2.prop");

    auto const settings = roots.settingsFile();
    {
        // The scope destroys the probe before the file is read, so a value that is only saved when
        // the wrapper closes counts as well.
        TestWrapper probe(processor);
        probe.getSettingsFile().setValue("Probe-Key", "written");
    }
    EXPECT_TRUE(settings.loadFileAsString().contains("Probe-Key")) << settings.getFullPathName();

    TestWrapper wrapper(processor);
    // Arrays instead of literals, because the callback takes a pointer to non-const data. The two
    // texts differ only in the case of the first letter, which must matter.
    char canDo[] = "wantsChannelCountNotifications";
    char other[] = "WantsChannelCountNotifications";
    EXPECT_EQ(wrapper.handleVstPluginCanDo(0, 0, canDo, 0.0f), 1);
    EXPECT_EQ(wrapper.handleVstPluginCanDo(0, 0, other, 0.0f), 0);
    EXPECT_EQ(wrapper.handleVstManufacturerSpecific(0, 0, nullptr, 0.0f), 0);
}

TEST_F(ProcessorWrapperTest, TheBlockPathAllocatesNothingAfterPreparing)
{
    processor->hop = 512;
    // Blocks smaller than the hop, equal to it, larger but no multiple of it, and eight times its
    // size.
    for (int const blockSize : {1, 64, 512, 1000, 4096})
    {
        SCOPED_TRACE(blockSize);
        TestWrapper wrapper(processor);
        processor->latency = 1536;
        wrapper.prepareToPlay(48000.0, blockSize);
        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;

        // Read after the buffers have been made, so only the block loop is counted. The pool keeps
        // a counter of its own, and both count this thread alone.
        auto const heapBefore = morvane::testing::heapAllocationsOnThisThread();
        auto const poolBefore = morvane::vo::getThreadAllocationCounters().allocations;
        // The run is 9216 samples long and the latency changes from sample 4608 on. Even with
        // blocks of 4096, the third one, at 8192, comes after the change.
        for (int done = 0; done < 6 * 1536; done += blockSize)
        {
            // A latency change on the way (as a mode change makes) is primed on this thread too.
            if (done >= 3 * 1536)
                processor->latency = 2048;
            block.clear();
            block.setSample(0, 0, 1.0f);
            wrapper.processBlock(block, midi);
        }
        EXPECT_EQ(morvane::testing::heapAllocationsOnThisThread() - heapBefore, 0u);
        EXPECT_EQ(morvane::vo::getThreadAllocationCounters().allocations - poolBefore, 0u);
        EXPECT_EQ(wrapper.getLatencySamples(), 2048);
    }
}

TEST_F(ProcessorWrapperTest, ABlockBeyondThePreparedSizeGoesThroughInPiecesOfThatSize)
{
    // The processor's own buffers hold a hop and one prepared block: a longer block given
    // whole would write past them.
    auto const fake = [] {
        // Each call makes a new fake, so the reference and the tested wrapper share neither queue
        // nor latency state.
        auto made = std::make_shared<FakeProcessor>();
        made->hop = 256;
        made->latency = 768;
        return made;
    };
    // 1536 is cut into three full pieces; 1636 leaves a rest of 100, so the pieces after it no
    // longer line up with the hop of 256.
    for (int const blockSize : {3 * 512, 3 * 512 + 100})
    {
        SCOPED_TRACE(blockSize);
        TestWrapper reference(fake());
        reference.prepareToPlay(48000.0, 512);
        // The same pieces the wrapper cuts: 512, 512, 512 and the rest.
        std::vector<float> expected;
        for (int start = 0; start < 8 * blockSize; start += blockSize)
            for (int piece = 0; piece < blockSize; piece += 512)
            {
                // Gives one piece per call, and so never goes beyond the prepared size. The ramp
                // starts at 1 in every piece.
                auto const out = run(reference, std::min(512, blockSize - piece), 512);
                expected.insert(expected.end(), out.begin(), out.end());
            }

        TestWrapper wrapper(fake());
        wrapper.prepareToPlay(48000.0, 512);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(2, blockSize);
        std::vector<float> out;
        // Reserved before the heap counter is read, since a growing vector would be counted as an
        // allocation of the block path.
        out.reserve(expected.size());
        auto const heapBefore = morvane::testing::heapAllocationsOnThisThread();
        for (int start = 0; start < 8 * blockSize; start += blockSize)
        {
            // The remainder restarts the ramp every 512 samples, so the long block holds the same
            // input as the separate pieces of the reference.
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample(c, i, static_cast<float>((i % 512) + 1));
            wrapper.processBlock(block, midi);
            for (int i = 0; i < blockSize; ++i)
                out.push_back(block.getSample(0, i));
        }
        EXPECT_EQ(morvane::testing::heapAllocationsOnThisThread() - heapBefore, 0u);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << i;
    }
}

// The engine behind the wrapper: its framing and the inverse early-reflections filter keep
// stores for blocks of the prepared size, which a block three times as long would outgrow.
TEST_F(ProcessorWrapperTest, TheEngineHearsABlockOfThreeTimesThePreparedSizeAsPreparedBlocks)
{
    using morvane::audio::QuellumProcessor;
    constexpr int prepared = 512;
    // The fixed seed gives both block sizes and both filter modes the same noise in each run.
    std::mt19937 generator(29);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    // 24 * 512 = 12288 samples are also eight blocks of 1536, so neither block size leaves a rest
    // and no block view reaches past the end.
    juce::AudioBuffer<float> input(2, 24 * prepared);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample(c, i, normal(generator));

    // Kept across the passes: the pass without the filter must come first, as the second compares
    // its output with this one.
    juce::AudioBuffer<float> unfiltered;
    for (bool const filtered : {false, true})
    {
        SCOPED_TRACE(filtered ? "ER mode Enabled with a learned curve" : "ER mode Disabled");
        juce::AudioBuffer<float> outputs[2];
        for (int const blockSize : {prepared, 3 * prepared})
        {
            // A new engine for each block size, so no overlap or filter state carries over from
            // the run before.
            auto engine = std::make_shared<QuellumProcessor>(juce::File());
            auto wrapper = morvane::QuellumWrapper::create(engine);
            engine->setParameterValue(QuellumProcessor::processingModeIndex, QuellumProcessor::Other, nullptr, false);
            wrapper->prepareToPlay(48000.0, prepared);
            if (filtered)
            {
                engine->setParameterValue(QuellumProcessor::erModeIndex, QuellumProcessor::Enabled, nullptr, false);
                // The curve needs one value per frequency bin, frame size / 2 + 1, so its length
                // follows the engine's frame size.
                morvane::audio::Signal32 curve(2, engine->getErFrameSize() / 2 + 1);
                // The values stay between 0.5 and 1.5 and never come near zero, so their inverse
                // stays bounded, yet they vary enough to alter the sound.
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < curve.getNumSamples(); ++k)
                        curve.getChannel(c)[k] = 1.0f + 0.5f * static_cast<float>(std::sin(0.01 * k));
                engine->setCustomDataElements({morvane::PresetCustomData::writeEarlyReflectionMagnitudes(curve)});
                // The filter is in place once prepared again (the host would activate anew).
                wrapper->prepareToPlay(48000.0, prepared);
            }
            juce::MidiBuffer midi;
            auto& out = outputs[blockSize == prepared ? 0 : 1];
            out = input;
            for (int start = 0; start < out.getNumSamples(); start += blockSize)
            {
                // This buffer only refers to the samples of out and copies nothing, so the
                // processed block lands directly in the output.
                juce::AudioBuffer<float> block(out.getArrayOfWritePointers(), 2, start, blockSize);
                wrapper->processBlock(block, midi);
            }
        }
        int nonZero = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                // Compared exactly: the same pieces in the same order go through the same
                // arithmetic, so even a rounding difference would mean that the blocks were cut
                // differently.
                ASSERT_EQ(outputs[1].getSample(c, i), outputs[0].getSample(c, i)) << "channel " << c << " sample " << i;
                nonZero += outputs[0].getSample(c, i) != 0.0f ? 1 : 0;
            }
        // The count runs over both channels, 24576 samples, so more than half must be non-zero.
        // Two silent outputs would pass the comparison above as well.
        EXPECT_GT(nonZero, input.getNumSamples()) << "the engine's output is mostly silent";
        if (!filtered)
        {
            unfiltered = outputs[0];
            continue;
        }
        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                differing += outputs[0].getSample(c, i) != unfiltered.getSample(c, i) ? 1 : 0;
        // Again more than half of all samples. Without this check a curve that was never taken up
        // would go unnoticed.
        EXPECT_GT(differing, input.getNumSamples()) << "the inverse filter changes nothing";
    }
}

// The block path runs on its own thread and changes the latency while the message thread
// reads it: the new latency reaches the framework (and the host) only through the message
// thread, which finds the last one once the blocks stop.
TEST_F(ProcessorWrapperTest, ALatencyChangedOnTheAudioThreadIsReportedOnTheMessageThreadWithoutARace)
{
    TestWrapper wrapper(processor);
    processor->latency = 256;
    wrapper.prepareToPlay(48000.0, 64);
    std::atomic<bool> finished{false};
    // From here on only this thread sets the fake's latency; the test thread sees it through the
    // wrapper alone.
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 64);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4000; ++b)
        {
            // The value changes every 16 blocks: 512 at block 0, 256 at 16, 512 at 32 and so on.
            if (b % 16 == 0)
                processor->latency = b % 32 == 0 ? 512 : 256; // as a mode change on the way would
            block.clear();
            wrapper.processBlock(block, midi);
        }
        // A value not used before, followed by one more block, because the wrapper takes up a new
        // latency only when it processes.
        processor->latency = 1024;
        wrapper.processBlock(block, midi);
        finished = true;
    });
    while (!finished)
    {
        // Moves the latency last published by the audio thread into the framework. Without this
        // call the reported value would not follow the blocks.
        wrapper.reportPublishedLatency();
        int const seen = wrapper.getLatencySamples();
        // 256 is the prepared value and can be seen before the first block. Changes may be missed
        // between two reports, but no other number may turn up.
        ASSERT_TRUE(seen == 256 || seen == 512 || seen == 1024) << seen;
        std::this_thread::yield();
    }
    // The last report in the loop may have run before the final block did. After the join that
    // block is finished, so one more report must find 1024.
    audio.join();
    wrapper.reportPublishedLatency();
    EXPECT_EQ(wrapper.getLatencySamples(), 1024);
}
