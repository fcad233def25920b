/*
 * Drives the framing of BaseSpectralProcessor through a small subclass whose spectral step is a
 * function supplied by the test. Random or counted samples are cut into blocks and fed to process,
 * and the returned pieces are joined and compared with the input or with another run. Output
 * begins with input sample 0 and merely arrives late, so streams are compared index by index
 * without an offset. The later tests turn to priming, withheld spectra, exceptions, changed or
 * disabled framing, and allocation.
 */
#include "core/audio/BaseSpectralProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/vo/AlignedMemory.h"

using morvane::audio::AudioFormat;
using morvane::audio::BaseSpectralProcessor;
using morvane::audio::ComplexSignal32;
using morvane::audio::Signal32;
using morvane::audio::SpeakerId;

namespace
{

using Spectra = std::list<ComplexSignal32>;
using Operation = std::function<Spectra(ComplexSignal32 const&, Signal32 const&)>;

// The using-declaration matters: the three-argument override below would otherwise hide the base's
// process(block, flag), which the tests call on this type.
class TestFraming : public BaseSpectralProcessor
{
public:
    using BaseSpectralProcessor::process;

    // A frame size n with overlap k gives a hop of n / k samples, so 1024 and 4 mean 256. Without
    // an op the spectra pass through unchanged. The channel count reaches the base through the
    // length of the speaker list.
    TestFraming(int n, int k, int channels, Operation op = {}) : operation(std::move(op))
    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        std::vector<SpeakerId> speakers(static_cast<std::size_t>(channels), SpeakerId::Mono);
        AudioFormat const f(speakers, 48000.0);
        setFormat(f, f);
        frameSize = n;
        overlap = k;
        // Runs after frameSize and overlap are assigned, so that windows and state are built for
        // this framing and not for the values the base started with.
        generateWindows();
        reset();
    }

    // Runs once per analysed frame, priming frames included, which makes calls a frame counter.
    // The length of the returned list decides how far the output advances: an empty list holds it
    // back by a hop, two spectra yield two hops.
    Spectra process(ComplexSignal32 const& spectrum, Signal32 const& frame, bool) override
    {
        ++calls;
        return operation ? operation(spectrum, frame) : Spectra{spectrum};
    }

    void setNoPrimeCopy(bool value) { noPrimeCopy = value; }
    // Calls neither generateWindows nor reset, so the next process call has to notice the new
    // values by itself.
    void setFramingWithoutReset(int n, int k)
    {
        frameSize = n;
        overlap = k;
    }
    void setPassWindowedFrame(bool value) { passWindowedFrame = value; }

    Operation operation;
    int calls = 0;
};

using Stream = std::vector<std::vector<float>>;

// The same arguments give the same samples within one build, so two runs can be fed identical
// input. Channels are filled one after another from a single generator and therefore differ.
Stream randomStream(int channels, int samples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Stream s(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(samples)));
    for (auto& ch : s)
        for (auto& v : ch)
            v = dist(rng);
    return s;
}

// There is no range check: start + n must not exceed the channel length. runStream keeps to this
// by clamping its last block.
Signal32 slice(Stream const& s, int start, int n)
{
    Signal32 block(static_cast<int>(s.size()), n);
    for (std::size_t c = 0; c < s.size(); ++c)
        std::copy_n(s[c].begin() + start, n, block.getChannel(static_cast<int>(c)));
    return block;
}

// Feeds the stream in blocks of the given lengths (cycled) and returns the
// concatenated output; `after` runs after each call with the input and output
// sample counts so far.
Stream runStream(BaseSpectralProcessor& p, Stream const& x, std::vector<int> const& blocks,
                 std::function<void(int in, int out)> const& after = {})
{
    Stream y(x.size());
    int const total = static_cast<int>(x.front().size());
    int position = 0;
    // With {300} and 1000 samples the blocks are 300, 300, 300 and 100. The list must not be
    // empty, and its lengths must be positive or position would stop advancing.
    for (std::size_t b = 0; position < total; ++b)
    {
        int const n = std::min(blocks[b % blocks.size()], total - position);
        Signal32 const out = p.process(slice(x, position, n), false);
        position += n;
        for (std::size_t c = 0; c < y.size(); ++c)
        {
            // Checked even when a call returns no samples, so an empty result must still carry the
            // right channel count.
            EXPECT_EQ(out.getNumChannels(), static_cast<int>(x.size()));
            y[c].insert(y[c].end(), out.getChannel(static_cast<int>(c)),
                        out.getChannel(static_cast<int>(c)) + out.getNumSamples());
        }
        if (after)
            after(position, static_cast<int>(y.front().size()));
    }
    return y;
}

// Lengths lie between 1 and maximum inclusive. Zero is excluded because runStream needs progress
// from its blocks.
std::vector<int> randomBlockLengths(unsigned seed, int count, int maximum)
{
    std::mt19937 rng(seed);
    std::vector<int> lengths(static_cast<std::size_t>(count));
    for (auto& n : lengths)
        n = std::uniform_int_distribution<int>(1, maximum)(rng);
    return lengths;
}

} // namespace

TEST(BaseSpectralProcessorTest, LatencyIsFrameSizePlusHop)
{
    struct Case
    {
        int n, k, latency;
    };
    // Latency is n + n / k, for example 2048 + 512 = 2560. With k = 1 the hop is the whole frame,
    // hence 256 + 256 = 512; a frame size of 0 turns framing off and has no latency.
    for (auto const& c : std::vector<Case>{{1024, 4, 1280}, {2048, 4, 2560}, {512, 2, 768}, {256, 1, 512}, {0, 4, 0}})
        EXPECT_EQ(TestFraming(c.n, c.k, 1).getProcessingInfo().latencySamples, c.latency) << c.n << "/" << c.k;

    // Exactly 1280 samples yield nothing; one more releases a whole hop of 256. Output comes in
    // whole hops, not sample by sample.
    TestFraming p(1024, 4, 1);
    EXPECT_EQ(p.process(Signal32(1, 1280, 0.5f), false).getNumSamples(), 0);
    EXPECT_EQ(p.process(Signal32(1, 1, 0.5f), false).getNumSamples(), 256);
}

TEST(BaseSpectralProcessorTest, IdentityOperationReproducesTheInputDelayedByTheLatency)
{
    struct Case
    {
        int n, k, channels;
    };
    for (auto const& c :
         std::vector<Case>{{1024, 4, 1}, {2048, 4, 2}, {512, 2, 1}, {256, 8, 2}, {64, 1, 1}, {96, 3, 1}})
    {
        TestFraming p(c.n, c.k, c.channels);
        // Read before any input is fed; the callback below uses it to check that out never falls
        // more than the latency behind in.
        int const latency = p.getProcessingInfo().latencySamples;
        Stream const x = randomStream(c.channels, 10000, static_cast<unsigned>(c.n + c.k));
        // The shell primes its output with `latency` zeros; the stream must
        // never run dry after that.
        Stream const y = runStream(p, x, randomBlockLengths(7, 50, 700),
                                   [&](int in, int out) { EXPECT_GE(latency + out, in) << c.n << "/" << c.k; });
        std::string const what = std::to_string(c.n) + "/" + std::to_string(c.k);
        // Guards the loop below against passing on a short or empty stream. The largest latency
        // here is 2560, so well over 5000 of the 10000 samples must have come out.
        ASSERT_GT(y.front().size(), 5000u) << what;
        for (std::size_t ch = 0; ch < y.size(); ++ch)
            for (std::size_t t = 0; t < y[ch].size(); ++t)
                ASSERT_NEAR(y[ch][t], x[ch][t], 1e-6f) << what << " channel " << ch << " sample " << t + latency;
    }
}

TEST(BaseSpectralProcessorTest, OutputDoesNotDependOnHowTheInputIsCut)
{
    // A non-trivial operation: a fixed random gain per bin and channel.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(0.0f, 2.0f);
    // A real frame of 1024 samples has 1024 / 2 + 1 = 513 bins, and there are two channels.
    // Channel 1 starts at index 513.
    std::vector<float> gains(2 * 513);
    for (auto& g : gains)
        g = dist(rng);
    Operation const op = [&](ComplexSignal32 const& s, Signal32 const&) {
        ComplexSignal32 out(s.getNumChannels(), s.getNumSamples());
        for (int c = 0; c < s.getNumChannels(); ++c)
            for (int b = 0; b < s.getNumSamples(); ++b)
                out.getChannel(c)[b] = s.getChannel(c)[b] * gains[static_cast<std::size_t>(c * 513 + b)];
        return Spectra{out};
    };
    Stream const x = randomStream(2, 10000, 4);
    auto run = [&](std::vector<int> const& blocks) {
        TestFraming p(1024, 4, 2, op);
        return runStream(p, x, blocks);
    };
    Stream const whole = run({10000});
    // After the latency of 1280, 8720 input samples remain; rounded up to whole hops of 256 that
    // is 35 hops, or 8960 samples.
    EXPECT_EQ(whole.front().size(), 8960u);
    // The comparison is exact, without a tolerance: the cut may change when a frame is computed,
    // but not its samples or the order of additions.
    EXPECT_EQ(run({512}), whole);
    EXPECT_EQ(run({1}), whole);
    EXPECT_EQ(run(randomBlockLengths(5, 40, 3000)), whole);
}

TEST(BaseSpectralProcessorTest, PrimingFramesPrecedeTheFirstFrameAfterReset)
{
    std::vector<Signal32> frames;
    TestFraming p(16, 4, 1, [&](ComplexSignal32 const& s, Signal32 const& frame) {
        // The samples are copied into a signal of their own, so the record stays valid whatever
        // happens to the processor's frame afterwards.
        frames.push_back(Signal32(frame.getNumChannels(), frame.getNumSamples()));
        std::copy_n(frame.getChannel(0), frame.getNumSamples(), frames.back().getChannel(0));
        return Spectra{s};
    });
    // With the window applied the operation would see scaled samples, and the whole numbers
    // expected below would not match.
    p.setPassWindowedFrame(false);
    Stream x(1, std::vector<float>(17));
    for (int i = 0; i < 17; ++i)
        x[0][static_cast<std::size_t>(i)] = static_cast<float>(i + 1);

    for (bool silentPriming : {false, true})
    {
        p.setNoPrimeCopy(silentPriming);
        frames.clear();
        // Returns the processor to its start, so the second pass primes again instead of
        // continuing the first one's stream.
        p.flush();
        (void)p.process(slice(x, 0, 17), false);
        // Three priming frames and the first full one. The seventeenth sample is needed because a
        // frame of 16 runs only when a sample beyond it arrives.
        ASSERT_EQ(frames.size(), 4u);
        for (int j = 1; j <= 3; ++j)
        {
            float const* f = frames[static_cast<std::size_t>(j - 1)].getChannel(0);
            for (int i = 0; i < 16; ++i)
            {
                // Priming frame j ends with the first 4 * j input samples. For j = 1, i = 12 gives
                // source 0 and value 1, so the frame is twelve zeros followed by 1, 2, 3, 4.
                int const source = i - (16 - 4 * j);
                float const expected = (silentPriming || source < 0) ? 0.0f : static_cast<float>(source + 1);
                EXPECT_EQ(f[i], expected) << "priming frame " << j << " sample " << i << " silent " << silentPriming;
            }
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(frames[3].getChannel(0)[i], static_cast<float>(i + 1)) << i;
    }
}

TEST(BaseSpectralProcessorTest, StandInFramesGoToTheBlocksAHopApartBeforeTheFirstFrame)
{
    // Blocks of a hop: each block after the first analyses one frame, the stand-ins included,
    // so no block carries the first frame's K analyses at once.
    TestFraming p(16, 4, 1);
    Stream const x = randomStream(1, 64, 3);
    std::vector<int> perBlock;
    for (int b = 0; b < 16; ++b)
    {
        int const before = p.calls;
        (void)p.process(slice(x, 4 * b, 4), false);
        perBlock.push_back(p.calls - before);
    }
    // The first block only fills the first priming frame; the next block's first sample sets it
    // off, hence the leading 0.
    EXPECT_EQ(perBlock, std::vector<int>({0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(BaseSpectralProcessorTest, WithheldAndExtraSpectraShiftTheStreamByHops)
{
    int const n = 256;
    int const hop = 64;
    Stream const x = randomStream(1, 6000, 9);
    Stream const identity = [&] {
        TestFraming p(n, 4, 1);
        return runStream(p, x, {300});
    }();

    // Holding every spectrum back by two calls makes the same stream arrive two
    // hops later.
    std::deque<ComplexSignal32> held;
    TestFraming delaying(n, 4, 1, [&](ComplexSignal32 const& s, Signal32 const&) {
        held.push_back(s);
        Spectra out;
        // The first two calls return nothing and the third returns the first spectrum, so the
        // queue stays two behind from then on.
        if (held.size() > 2)
        {
            out.push_back(held.front());
            held.pop_front();
        }
        return out;
    });
    std::vector<int> identityCounts;
    {
        TestFraming p(n, 4, 1);
        (void)runStream(p, x, {300}, [&](int, int out) { identityCounts.push_back(out); });
    }
    std::size_t call = 0;
    Stream const delayed = runStream(delaying, x, {300}, [&](int, int out) {
        // After 600 samples the identity run has given 320, so the delayed one must have given 320
        // - 2 * 64 = 192. The clamp covers calls where the identity run is itself less than two
        // hops in.
        EXPECT_EQ(out, std::max(0, identityCounts[call] - 2 * hop)) << "call " << call;
        ++call;
    });
    for (std::size_t t = 0; t < delayed.front().size(); ++t)
        ASSERT_EQ(delayed[0][t], identity[0][t]) << t;

    // Skipping one frame and returning two on the next catches up exactly.
    int frameIndex = 0;
    ComplexSignal32 skipped;
    TestFraming catchingUp(n, 4, 1, [&](ComplexSignal32 const& s, Signal32 const&) {
        ++frameIndex;
        if (frameIndex == 10)
        {
            skipped = s;
            return Spectra{};
        }
        if (frameIndex == 11)
            return Spectra{skipped, s};
        return Spectra{s};
    });
    // Equality covers length as well as samples: the late spectrum must be added at its own place
    // and not at that of frame 11.
    EXPECT_EQ(runStream(catchingUp, x, {300}), identity);
}

TEST(BaseSpectralProcessorTest, FailingOperationPropagatesAndReleasesTheLock)
{
    bool fail = false;
    bool wrongBins = false;
    TestFraming p(256, 4, 1, [&](ComplexSignal32 const& s, Signal32 const&) {
        if (fail)
            throw std::runtime_error("operation failed");
        // A frame of 256 samples has 129 bins, so 100 cannot be turned back into a frame and must
        // be rejected.
        if (wrongBins)
            return Spectra{ComplexSignal32(1, 100)};
        return Spectra{s};
    });
    (void)p.process(Signal32(1, 1000, 0.1f), false);
    fail = true;
    EXPECT_THROW((void)p.process(Signal32(1, 300, 0.1f), false), std::runtime_error);
    fail = false;
    wrongBins = true;
    // Reaching this exception also shows that the processor still calls the operation after the
    // earlier throw.
    EXPECT_THROW((void)p.process(Signal32(1, 300, 0.1f), false), std::invalid_argument);
    bool lockable = false;
    // Tried from another thread because the lock is recursive: on this thread try_lock would
    // succeed even if process had left it held. The join comes before lockable is read.
    std::thread([&] {
        lockable = p.getProcessLock().try_lock();
        if (lockable)
            p.getProcessLock().unlock();
    }).join();
    EXPECT_TRUE(lockable);
}

TEST(BaseSpectralProcessorTest, FramingChangedWithoutResetStartsAfresh)
{
    Stream const before = randomStream(2, 1000, 21);
    Stream const after = randomStream(2, 3000, 22);
    TestFraming p(256, 4, 2);
    (void)runStream(p, before, {333});
    // The 1000 samples already fed leave old frames and pending output behind; none of it may leak
    // into the new stream, which has to equal that of a fresh processor.
    p.setFramingWithoutReset(1024, 2);
    Stream const y = runStream(p, after, {333});

    TestFraming fresh(1024, 2, 2);
    EXPECT_EQ(y, runStream(fresh, after, {333}));
    EXPECT_EQ(p.getProcessingInfo().latencySamples, 1536);
}

TEST(BaseSpectralProcessorTest, DisabledFramingPassesBlocksThrough)
{
    TestFraming p(0, 4, 2);
    Signal32 const x(2, 123, 0.25f);
    // With frame size 0 all 123 samples come back from the same call, and calls stays at 0 because
    // the spectral step is skipped.
    Signal32 const y = p.process(x, false);
    EXPECT_EQ(y.getData(), x.getData());
    EXPECT_EQ(y.getNumSamples(), 123);
    EXPECT_EQ(p.calls, 0);
}

TEST(BaseSpectralProcessorTest, SteadyStateFramingAllocatesNothingOnceOutputsAreReleased)
{
    TestFraming p(2048, 4, 2);
    Signal32 const x(2, 480, 0.5f);
    // Blocks of 480 against a hop of 512 make the pattern of frames and output lengths repeat
    // every 16 calls. Fifty calls pass the latency of 2560 samples and more than two such rounds
    // before counting starts.
    for (int i = 0; i < 50; ++i)
        (void)p.process(x, false);
    auto const before = morvane::vo::getThreadAllocationCounters().allocations;
    for (int i = 0; i < 200; ++i)
        (void)p.process(x, false);
    EXPECT_EQ(morvane::vo::getThreadAllocationCounters().allocations - before, 0u);
}
