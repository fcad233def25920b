/*
 * Checks the Signal value types: how rows are laid out in memory, when copies share a store and
 * when they part, how sizes change, and what the arithmetic and conversion functions return.
 * fillPattern writes values that differ by channel and sample, and expectSamples compares a result
 * with a formula over those two indices. Sharing is observed through getData and isUnique, and
 * allocation behaviour through counters kept per thread. Size mismatches and division by a zero
 * constant must throw instead of giving a partial result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/audio/Signal.h"
#include "core/vo/AlignedMemory.h"

using morvane::audio::ComplexSignal32;
using morvane::audio::ComplexSignal64;
using morvane::audio::Signal;
using morvane::audio::Signal32;
using morvane::audio::Signal64;

namespace
{

// Fills channel c, sample i with a value that identifies both.
void fillPattern(Signal32& s, float offset = 0.0f)
{
    // Gives the signal its own store first, so the raw writes below cannot reach another signal
    // that shares it.
    s.ensureUnique();
    // Channel 1, sample 5 becomes 1005 * 0.01 + 0.5 = 10.55. With offsets of zero or more all
    // values are positive, so they can serve as divisors and logarithm inputs.
    for (int c = 0; c < s.getNumChannels(); ++c)
        for (int i = 0; i < s.getNumSamples(); ++i)
            s.getChannel(c)[i] = offset + static_cast<float>(c * 1000 + i) * 0.01f + 0.5f;
}

// The counters belong to the calling thread, so allocations made by other threads do not disturb a
// before and after comparison.
std::uint64_t allocationsSoFar()
{
    return morvane::vo::getThreadAllocationCounters().allocations;
}

// A failed ASSERT leaves only this helper, not the calling test. Sizes are checked first because
// the loops index by the expected counts and would otherwise read outside the signal.
template <typename Fn>
void expectSamples(Signal32 const& s, int channels, int samples, Fn expected)
{
    ASSERT_EQ(s.getNumChannels(), channels);
    ASSERT_EQ(s.getNumSamples(), samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            ASSERT_FLOAT_EQ(s.getChannel(c)[i], expected(c, i)) << "channel " << c << " sample " << i;
}

TEST(Signal, StridesRoundToWhole64ByteRowsAndChannelsAreAligned)
{
    // A 64-byte row holds 16 floats or 8 complex values, and strides are counted in elements. For
    // 17 samples the float stride rounds up to 32 and the complex one to 24; for 100 they become
    // 112 and 104.
    struct
    {
        int samples, floatStride, complexStride;
    } const table[] = {{1, 16, 8},   {8, 16, 8},      {9, 16, 16},       {16, 16, 16},
                       {17, 32, 24}, {100, 112, 104}, {1025, 1040, 1032}};
    for (auto const& row : table)
        for (int channels : {1, 3})
        {
            // Three channels matter here, because the later rows are aligned only if the stride is
            // a whole number of 64-byte units.
            Signal32 real(channels, row.samples);
            ComplexSignal32 spectrum(channels, row.samples);
            EXPECT_EQ(real.getStride(), row.floatStride) << row.samples;
            EXPECT_EQ(spectrum.getStride(), row.complexStride) << row.samples;
            EXPECT_EQ(real.getData()->alignment, 64);
            for (int c = 0; c < channels; ++c)
            {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(real.getChannel(c)) % 64, 0u);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(spectrum.getChannel(c)) % 64, 0u);
            }
        }
    // A signal with channels but no samples still has a store, unlike a default-constructed one.
    Signal32 const none(2, 0);
    EXPECT_TRUE(none.hasStore());
    EXPECT_EQ(none.getStride(), 0);
    EXPECT_THROW(Signal32(-1, 4), std::length_error);
    EXPECT_THROW(Signal32(1 << 20, 1 << 12), std::length_error); // 2^32 elements: refused, not wrapped
}

TEST(Signal, EmptyValuesHaveNoStore)
{
    EXPECT_FALSE(Signal32::empty.hasStore());
    EXPECT_FALSE(ComplexSignal32::empty.hasStore());
    EXPECT_FALSE(Signal64::empty.hasStore());
    EXPECT_FALSE(ComplexSignal64::empty.hasStore());
    EXPECT_EQ(Signal32::empty.getNumChannels() + Signal32::empty.getNumSamples(), 0);
    EXPECT_EQ(ComplexSignal64::empty.getNumChannels() + ComplexSignal64::empty.getNumSamples(), 0);
    Signal32 const made;
    EXPECT_FALSE(made.hasStore());
    // Asking for a channel without a store gives null instead of computing an address from
    // nothing.
    EXPECT_EQ(made.getChannel(0), nullptr);
}

TEST(Signal, CopiesShareTheStoreUntilOneWrites)
{
    Signal32 a(2, 5, 1.0f);
    Signal32 b = a;
    EXPECT_EQ(a.getData(), b.getData());
    EXPECT_FALSE(a.isUnique());

    // Writing to b must detach it first; a keeps the store with its old values.
    b.setToValue(2.0f);
    EXPECT_NE(a.getData(), b.getData());
    expectSamples(a, 2, 5, [](int, int) { return 1.0f; });
    expectSamples(b, 2, 5, [](int, int) { return 2.0f; });

    Signal32 c = a;
    // Adding in place is a write too, so c detaches from a and ends at 1 + 3 = 4.
    c += Signal32(2, 5, 3.0f);
    expectSamples(a, 2, 5, [](int, int) { return 1.0f; });
    expectSamples(c, 2, 5, [](int, int) { return 4.0f; });
}

TEST(Signal, EnsureUniqueOnSoleOwnerAllocatesNothing)
{
    Signal32 a(2, 100, 1.0f);
    float const* before = a.getChannel(0);
    // Read after the signal exists, so its own allocation is not counted.
    std::uint64_t const allocations = allocationsSoFar();
    a.ensureUnique();
    EXPECT_EQ(allocationsSoFar(), allocations);
    EXPECT_EQ(a.getChannel(0), before);
    EXPECT_TRUE(a.isUnique());
}

TEST(Signal, EnsureUniqueCopiesWholeRowsIncludingPaddingAndKeepsCounts)
{
    Signal32 a(2, 17);
    // Fills the store directly, padding included: 17 samples give a stride of 32, so two rows hold
    // 64 floats.
    float* store = a.getData()->buffer;
    for (int i = 0; i < 2 * a.getStride(); ++i)
        store[i] = static_cast<float>(i);
    // The view shrinks to one channel of ten samples, which changes only the signal's counts and
    // not the store.
    a.ensureDimensions(1, 10); // smaller view of the same store
    Signal32 b = a;
    b.ensureUnique();
    ASSERT_NE(b.getData(), a.getData());
    EXPECT_EQ(b.getNumChannels(), 1);
    EXPECT_EQ(b.getNumSamples(), 10);
    // The copy keeps the stride of the source store, not the 16 that a new ten-sample signal would
    // get.
    EXPECT_EQ(b.getStride(), 32);
    // The store's own dimensions are copied as well, so the second channel and samples 10 to 16
    // remain behind the smaller view.
    EXPECT_EQ(b.getData()->numChannels, 2);
    EXPECT_EQ(b.getData()->numSamples, 17);
    // All 64 floats must match, including the 15 padding values in each row and the row outside
    // the view.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b.getData()->buffer[i], static_cast<float>(i)) << i;
}

TEST(Signal, MovedFromSignalIsEmpty)
{
    Signal32 a(2, 8, 1.0f);
    Signal32 b = std::move(a);
    EXPECT_FALSE(a.hasStore()); // NOLINT(bugprone-use-after-move): documented state
    // The counts are reset along with the store, so a loop over the moved-from signal runs zero
    // times instead of reading through null.
    EXPECT_EQ(a.getNumChannels(), 0);
    EXPECT_EQ(a.getNumSamples(), 0);
    EXPECT_EQ(b.getNumSamples(), 8);
}

TEST(Signal, CopyOnWriteIsolatesWritersOnOtherThreads)
{
    // No thread writes to this signal; the threads only copy it and read it as an operand.
    Signal32 shared(2, 4096, 1.0f);
    constexpr int threadCount = 6;
    std::vector<Signal32> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&shared, &results, t] {
            for (int round = 0; round < 50; ++round)
            {
                Signal32 mine = shared; // concurrent copies of one store
                // Detaches from the shared store while other threads may be copying it or
                // detaching from it.
                mine.setToValue(static_cast<float>(t + 2));
                mine += shared;
                // Each thread assigns only its own slot of a vector sized beforehand, so the slots
                // need no lock. The previous round's result is replaced here.
                results[static_cast<std::size_t>(t)] = mine;
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Runs after the joins, so reading the results cannot race with the threads.
    expectSamples(shared, 2, 4096, [](int, int) { return 1.0f; });
    // Each thread set t + 2 and then added the shared 1, giving t + 3.
    for (int t = 0; t < threadCount; ++t)
        expectSamples(results[static_cast<std::size_t>(t)], 2, 4096,
                      [t](int, int) { return static_cast<float>(t + 3); });
}

TEST(Signal, EnsureDimensionsKeepsLargeEnoughStoresAndReplacesSmallerOnes)
{
    Signal32 s(2, 256);
    fillPattern(s);
    auto const original = s.getData();
    // This second owner also lets the test compare samples after s has changed its view.
    Signal32 other = s; // a large enough store is kept even when shared

    s.ensureDimensions(2, 100);
    EXPECT_EQ(s.getData(), original);
    // The stride stays that of the 256-sample store; recomputing it for 100 samples would make
    // channel 1 start at the wrong place.
    EXPECT_EQ(s.getStride(), 256);
    EXPECT_EQ(s.getNumSamples(), 100);
    EXPECT_FLOAT_EQ(s.getChannel(1)[99], other.getChannel(1)[99]);

    // A third channel does not fit into a two-channel store, so a new one is made whose stride,
    // 112, fits the 100 samples.
    s.ensureDimensions(3, 100);
    EXPECT_NE(s.getData(), original);
    EXPECT_EQ(s.getStride(), 112);
    EXPECT_TRUE(s.isUnique());
    EXPECT_EQ(s.getNumChannels(), 3);

    // One sample more than the stride of 112 forces another new store, and 113 rounds up to 128.
    s.ensureDimensions(3, 113);
    EXPECT_EQ(s.getStride(), 128);

    Signal32 empty;
    empty.ensureDimensions(1, 5);
    EXPECT_TRUE(empty.hasStore());
    EXPECT_EQ(empty.getStride(), 16);
}

TEST(Signal, ElementwiseOperatorsReadTheOtherOperandAtItsOwnStride)
{
    Signal32 a(2, 20);
    fillPattern(a);
    // The strides are 32 for a and 48 for b, so indexing b with the stride of a would read the
    // wrong samples in channel 1. Results take the size of the left operand.
    Signal32 b(3, 40); // larger: different stride, more channels
    fillPattern(b, 1.0f);
    auto av = [&a](int c, int i) { return a.getChannel(c)[i]; };
    auto bv = [&b](int c, int i) { return b.getChannel(c)[i]; };

    expectSamples(a * b, 2, 20, [&](int c, int i) { return av(c, i) * bv(c, i); });
    expectSamples(a + b, 2, 20, [&](int c, int i) { return av(c, i) + bv(c, i); });
    expectSamples(a - b, 2, 20, [&](int c, int i) { return av(c, i) - bv(c, i); });
    expectSamples(a / b, 2, 20, [&](int c, int i) { return av(c, i) / bv(c, i); });
    expectSamples(a * 3.0f, 2, 20, [&](int c, int i) { return av(c, i) * 3.0f; });
    expectSamples(a + 3.0f, 2, 20, [&](int c, int i) { return av(c, i) + 3.0f; });
    expectSamples(a / 4.0f, 2, 20, [&](int c, int i) { return av(c, i) / 4.0f; });

    Signal32 sum = a;
    sum += b;
    expectSamples(sum, 2, 20, [&](int c, int i) { return av(c, i) + bv(c, i); });
}

TEST(Signal, OperandSmallerThanThisSignalIsRefused)
{
    Signal32 const a(2, 20, 1.0f);
    // The operands fall short in channels, in samples and in having no store at all. A larger
    // right operand is accepted, a smaller one is not.
    for (Signal32 const& small : {Signal32(1, 20, 1.0f), Signal32(2, 19, 1.0f), Signal32()})
    {
        EXPECT_THROW((void)(a * small), std::runtime_error);
        EXPECT_THROW((void)(a - small), std::runtime_error);
        Signal32 target = a;
        // The expectation for += covers only operands that have a store.
        if (small.hasStore())
        {
            EXPECT_THROW(target += small, std::runtime_error);
        }
    }
    try
    {
        (void)(a + Signal32(1, 1, 0.0f));
    }
    catch (std::runtime_error const& e)
    {
        EXPECT_THAT(e.what(), testing::StartsWith("IPP exception: "));
    }
}

TEST(Signal, DivisionByZeroConstantThrowsButZeroSamplesDoNot)
{
    // Dividing by a constant zero is an error of the call, while a zero inside a signal is
    // ordinary data and follows floating-point rules.
    Signal32 const a(1, 4, 1.0f);
    try
    {
        (void)(a / 0.0f);
        FAIL() << "no exception";
    }
    catch (std::runtime_error const& e)
    {
        EXPECT_THAT(e.what(), testing::StartsWith("IPP exception: "));
    }
    Signal32 const zeros(1, 4, 0.0f);
    Signal32 quotient;
    EXPECT_NO_THROW(quotient = a / zeros);
    // 1 / 0 gives positive infinity, and the logarithm of zero below gives negative infinity.
    EXPECT_EQ(quotient.getChannel(0)[0], std::numeric_limits<float>::infinity());
    Signal32 logarithm = Signal32::log(zeros);
    EXPECT_EQ(logarithm.getChannel(0)[3], -std::numeric_limits<float>::infinity());
}

TEST(Signal, PlusEqualsOnEmptySignalSharesTheOther)
{
    Signal32 const other(2, 7, 1.5f);
    Signal32 empty;
    empty += other;
    // Nothing is added here: the empty signal takes over the other's store and counts.
    EXPECT_EQ(empty.getData(), other.getData());
    EXPECT_EQ(empty.getNumChannels(), 2);
    EXPECT_EQ(empty.getNumSamples(), 7);

    // Having a store is not enough to count as filled; with zero samples the signal also takes
    // over the other one instead of refusing the size mismatch.
    Signal32 noSamples(2, 0);
    noSamples += other;
    EXPECT_EQ(noSamples.getData(), other.getData());
}

TEST(Signal, SumsAndRmsLevel)
{
    Signal32 one(1, 64, 0.5f);
    EXPECT_FLOAT_EQ(one.getRmsLevel(), 0.5f);
    // Each channel alone has a level of 0.5, and two of them give 0.5 * 2 = 1. Each channel sum is
    // 64 * 0.5 = 32.
    Signal32 two(2, 64, 0.5f);
    EXPECT_FLOAT_EQ(two.getRmsLevel(), 1.0f); // the channel count multiplies
    EXPECT_THAT(two.getSums(), testing::ElementsAre(32.0f, 32.0f));
    EXPECT_EQ(Signal32().getRmsLevel(), 0.0f);
    EXPECT_TRUE(Signal32().getSums().empty());
}

TEST(Signal, SectionsChannelsAndMultichannelCopies)
{
    Signal32 a(3, 30);
    fillPattern(a);
    expectSamples(a.extractSection(5, 10), 3, 10, [&](int c, int i) { return a.getChannel(c)[i + 5]; });
    expectSamples(a.extractChannels(1, 2), 2, 30, [&](int c, int i) { return a.getChannel(c + 1)[i]; });
    // Samples 25 to 30 would be needed, but the last index is 29. Likewise channels 2 and 3 below
    // exceed the last channel, 2.
    EXPECT_THROW((void)a.extractSection(25, 6), std::out_of_range);
    EXPECT_THROW((void)a.extractChannels(2, 2), std::out_of_range);

    // A request for one channel on a signal with three returns the same store with all three
    // channels; it does not reduce the channels.
    Signal32 const same = a.createMultichannelSignal(1);
    EXPECT_EQ(same.getData(), a.getData());
    EXPECT_EQ(same.getNumChannels(), 3);
    // A request for four channels repeats channel 0 in each of them, and channels 1 and 2 of the
    // source are not used.
    expectSamples(a.createMultichannelSignal(4), 4, 30, [&](int, int i) { return a.getChannel(0)[i]; });

    expectSamples(Signal32::sumChannels(a), 1, 30,
                  [&](int, int i) { return (a.getChannel(0)[i] + a.getChannel(1)[i]) + a.getChannel(2)[i]; });
    expectSamples(Signal32::reverse(a), 3, 30, [&](int c, int i) { return a.getChannel(c)[29 - i]; });
    // The pattern puts channel 0 between 0.5 and 0.8, channel 1 just above 10.5 and channel 2 just
    // above 20.5. A limit of 10 therefore changes some channels and leaves others alone, and the
    // bounds 5 and 10 test both ends.
    expectSamples(Signal32::lowerBound(a, 10.0f), 3, 30,
                  [&](int c, int i) { return std::max(a.getChannel(c)[i], 10.0f); });
    expectSamples(Signal32::upperBound(a, 10.0f), 3, 30,
                  [&](int c, int i) { return std::min(a.getChannel(c)[i], 10.0f); });
    expectSamples(Signal32::bound(a, 5.0f, 10.0f), 3, 30,
                  [&](int c, int i) { return std::clamp(a.getChannel(c)[i], 5.0f, 10.0f); });
    expectSamples(Signal32::log(a), 3, 30, [&](int c, int i) { return std::log(a.getChannel(c)[i]); });
}

TEST(Signal, ComplexSignalFromPolarRoundTripsMagnitudeAndPhase)
{
    Signal32 magnitude(2, 9);
    Signal32 phase(2, 12); // phase may be larger
    std::mt19937 random(3);
    // Angles within ±3 lie inside ±π, so the phase read back equals the phase put in, without a
    // wrap by a full turn.
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 12; ++i)
        {
            // Magnitudes start at 0.25, because at zero the phase could not be recovered.
            if (i < 9)
                magnitude.getChannel(c)[i] = 0.25f + static_cast<float>(i);
            phase.getChannel(c)[i] = angle(random);
        }
    ComplexSignal32 const spectrum(magnitude, phase);
    ASSERT_EQ(spectrum.getNumChannels(), 2);
    ASSERT_EQ(spectrum.getNumSamples(), 9);
    EXPECT_NEAR(spectrum.getChannel(1)[3].real(), magnitude.getChannel(1)[3] * std::cos(phase.getChannel(1)[3]), 1e-5);
    Signal32 const m = spectrum.getMagnitudeSignal();
    Signal32 const p = spectrum.getPhaseSignal();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9; ++i)
        {
            // The allowed error grows with the sample index because the magnitude does: at sample
            // 8 the magnitude is 8.25 and the tolerance 1.8e-5.
            ASSERT_NEAR(m.getChannel(c)[i], magnitude.getChannel(c)[i], 2e-6 * (1 + i));
            ASSERT_NEAR(p.getChannel(c)[i], phase.getChannel(c)[i], 1e-6);
        }
    // A phase with fewer channels than the magnitude is refused, although a longer phase is fine.
    EXPECT_THROW(ComplexSignal32(Signal32(2, 9, 1.0f), Signal32(1, 9, 0.0f)), std::runtime_error);
}

TEST(Signal, SteadyStateTemporariesReuseThePool)
{
    Signal32 const a(2, 1024, 1.0f);
    Signal32 const b(2, 1024, 2.0f);
    Signal32 warm = (a * b + a) / b; // warms the pool's classes: the old result
    warm = (a * b + a) / b;          // is still held while the next one is made
    // Counts only requests that reach the system, not every allocation, so temporaries served from
    // the pool leave it unchanged.
    std::uint64_t const before = morvane::vo::getThreadAllocationCounters().systemAllocations;
    for (int i = 0; i < 100; ++i)
        warm = (a * b + a) / b;
    EXPECT_EQ(morvane::vo::getThreadAllocationCounters().systemAllocations, before);
}

} // namespace
