/*
 * Checks the parameter, listener, format and state behaviour of BaseAudioProcessor through two
 * small processors, one plain and one with custom data. A RecordingListener turns callbacks into
 * text, so a test can compare both what was announced and in which order. The state tests build
 * their expected bytes by hand with append32, appendFloat, appendTag and pairs, so a change of
 * layout in saveState or loadState shows up even if the two still agree with each other. Refused
 * states are held to a strict rule: values, listeners and stream position stay as they were.
 */
#include "core/audio/BaseAudioProcessor.h"

#include "core/audio/BaseCustomData.h"
#include "core/audio/BoolProcessorParameter.h"
#include "core/audio/TypedProcessorParameter.h"
#include "core/files/MemoryStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace morvane::audio;
using morvane::files::MemoryStream;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// The enumerators count from 0 and double as parameter values: B is announced as 1.000000 and C is
// saved as 2.0. Their order must match the three names given to mode.initialize.
enum class Mode : std::int32_t
{
    A,
    B,
    C
};

/** Three parameters: a float level in [-20, 0] with 2 decimals, a bool and a three-way enum. */
class SmallProcessor : public BaseAudioProcessor
{
public:
    SmallProcessor()
    {
        // The fields are assigned one by one here, so defaultValue and value both have to be set;
        // tests rely on a new processor standing at its default of -6.
        level.name = std::string("Level");
        level.unit = std::string("dB");
        level.minValue = -20.0f;
        level.maxValue = 0.0f;
        level.defaultValue = -6.0f;
        level.value = -6.0f;
        level.decimals = 2;
        enabled.initialize("Enabled", "", true);
        mode.initialize("Mode", "", {"a", "b", "c"}, Mode::B);
        // The position in this list is the index used by every call and by the saved state: 0
        // level, 1 enabled, 2 mode. The entries are addresses of this object's own members.
        parameters = {&level, &enabled, &mode};
    }

    /** Leaves a hole at index 3, as a processor may. */
    void addHole() { parameters.push_back(nullptr); }

    // Snapshot of the whole list, compared before and after a load to show that nothing moved. A
    // hole contributes 0.
    std::vector<float> values()
    {
        std::vector<float> result;
        for (int i = 0; i < getNumOfParameters(); ++i)
            result.push_back(getParameterValue(i));
        return result;
    }

    TypedProcessorParameter<float> level;
    BoolProcessorParameter enabled;
    TypedProcessorParameter<Mode> mode;
};

// Adds custom data whose content and failures the test controls. acceptCustomData makes the check
// say no before anything is applied, while refuseCustomData lets the check pass and fails during
// applying.
class CustomProcessor : public SmallProcessor, public BaseCustomData
{
public:
    bool getCustomDataElements(std::vector<ProcessorDataElement>& elements) override
    {
        elements.insert(elements.end(), toSave.begin(), toSave.end());
        // Returns false when there is nothing to save; the saved state still carries the tag and
        // an element count of 0 in that case.
        return !toSave.empty();
    }

    bool setCustomDataElements(std::vector<ProcessorDataElement> const& elements) override
    {
        // Throws before the counter moves, so applyCount counts only deliveries that were
        // accepted.
        if (refuseCustomData)
            throw std::runtime_error("refused");
        ++applyCount;
        received = elements;
        return true;
    }

    std::vector<ProcessorDataElement> toSave;
    std::vector<ProcessorDataElement> received;
    int applyCount = 0;
    bool acceptsCustomDataElements(std::vector<ProcessorDataElement> const&) override { return acceptCustomData; }

    bool refuseCustomData = false;
    bool acceptCustomData = true;
};

struct RecordingListener : BaseAudioProcessor::Listener
{
    void parameterChanged(int index, float value, void*) override
    {
        // std::to_string prints six decimals, so a request of 5 is logged as "change 0 5.000000";
        // expected strings must be spelled that way.
        log.push_back("change " + std::to_string(index) + " " + std::to_string(value));
    }
    void parameterStartGesture(int index) override { log.push_back("start " + std::to_string(index)); }
    void parameterEndGesture(int index) override { log.push_back("end " + std::to_string(index)); }
    void settingsChanged() override { log.push_back("settings"); }
    void formatChanged(AudioFormat const& in, AudioFormat const& out) override
    {
        // Records only the channel counts, so two formats that differ just in sample rate give the
        // same text.
        log.push_back("format " + std::to_string(in.getNumOfChannels()) + " " + std::to_string(out.getNumOfChannels()));
    }
    std::vector<std::string> log;
};

// A failed save is reported but does not stop the test, since a fatal gtest assertion cannot be
// used in a function that returns a value.
Bytes savedBytes(BaseAudioProcessor& processor)
{
    auto stream = std::make_shared<MemoryStream>();
    EXPECT_TRUE(processor.saveState(stream));
    return Bytes(stream->getData(), stream->getData() + stream->getLength());
}

// Writes the lowest byte first by shifting, whatever the byte order of the host: 5 becomes 05 00
// 00 00.
void append32(Bytes& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendFloat(Bytes& bytes, float value)
{
    // Copies the bit pattern instead of converting the number, so a NaN or an infinity reaches the
    // stream as it is.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    append32(bytes, bits);
}

// The 64-bit tag goes out as two 32-bit halves, low half first, which equals one little-endian
// 64-bit value. The default is the tag saveState writes before custom data; another value stands
// for foreign bytes.
void appendTag(Bytes& bytes, std::uint64_t tag = 0x96a005eb045dd0afull)
{
    append32(bytes, static_cast<std::uint32_t>(tag));
    append32(bytes, static_cast<std::uint32_t>(tag >> 32));
}

// Builds the parameter section: a 32-bit count, then an index and a float for each pair, so n
// pairs take 4 + 8n bytes. Indices are signed so that a test can write a negative one.
Bytes pairs(std::vector<std::pair<std::int32_t, float>> const& values)
{
    Bytes bytes;
    append32(bytes, static_cast<std::uint32_t>(values.size()));
    for (auto [index, value] : values)
    {
        append32(bytes, static_cast<std::uint32_t>(index));
        appendFloat(bytes, value);
    }
    return bytes;
}

std::shared_ptr<MemoryStream> streamOf(Bytes const& bytes)
{
    return std::make_shared<MemoryStream>(bytes.data(), bytes.size());
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(BaseAudioProcessor, IndexOutsideTheListThrowsParameterIndex)
{
    SmallProcessor processor;
    // With three parameters the valid indices are 0 to 2, so 3 is the first one past the end and
    // -1 the first one before the start.
    for (int index : {-1, 3, 1000})
    {
        float low = 0, high = 0;
        // The message is compared as well as the type, because an out_of_range thrown by a
        // container would carry other text. An exception of another type is not caught here and
        // fails the test.
        const auto expectIndexError = [index](auto&& call, const char* what) {
            try
            {
                call();
                ADD_FAILURE() << what << " " << index << ": no exception";
            }
            catch (std::out_of_range const& error)
            {
                EXPECT_STREQ(error.what(), "Parameter index") << what;
            }
        };
        expectIndexError([&] { processor.getParameterRange(index, low, high); }, "range");
        expectIndexError([&] { processor.getParameterValue(index); }, "value");
        expectIndexError([&] { processor.setParameterValue(index, 0.0f, nullptr, true); }, "set");
        expectIndexError([&] { processor.resetParameterValue(index); }, "reset");
        expectIndexError([&] { processor.setParameterValueAndNotifyAsGesture(index, 0.0f); }, "gesture");
        // The query calls answer instead of throwing: hasParameter says no, the description is
        // marked invalid but still has 2 decimals, and the formatted text is empty.
        EXPECT_FALSE(processor.hasParameter(index));
        EXPECT_FALSE(processor.getParameterDescription(index).valid);
        EXPECT_EQ(processor.getParameterDescription(index).decimals, 2);
        EXPECT_EQ(processor.formatParameterValue(index, 1.0f), "");
    }
}

TEST(BaseAudioProcessor, EntryWithoutParameterIsSkippedQuietly)
{
    SmallProcessor processor;
    processor.addHole();
    RecordingListener listener;
    processor.addListener(&listener);
    // A hole counts as an entry, so index 3 is inside the list and must not throw, although
    // hasParameter denies it.
    EXPECT_EQ(processor.getNumOfParameters(), 4);
    EXPECT_FALSE(processor.hasParameter(3));
    EXPECT_EQ(processor.getParameterValue(3), 0.0f);
    processor.setParameterValue(3, 1.0f, nullptr, true);
    processor.resetParameterValue(3);
    // Both start at 1 so that the zeros checked below can only have been written by
    // getParameterRange.
    float low = 1, high = 1;
    processor.getParameterRange(3, low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    EXPECT_TRUE(listener.log.empty());
    processor.removeListener(&listener);
}

TEST(BaseAudioProcessor, ChangeThresholdFollowsTheDecimalsAndIgnoresNan)
{
    struct Case
    {
        float start;
        float request;
        bool changes;
    };
    // The level has 2 decimals. From -0.5, a step of 0.004 is ignored and a step of 0.006 counts,
    // so the threshold lies between them. NaN must be ignored, while requests beyond the range,
    // even minus infinity, do count as changes.
    const Case cases[] = {
        {-0.5f, -0.504f, false},    {-0.5f, -0.506f, true}, {-0.5f, -0.5f, false},
        {-0.5f, notANumber, false}, {-0.5f, 5.0f, true},    {-0.5f, -std::numeric_limits<float>::infinity(), true},
    };
    for (auto const& c : cases)
    {
        SmallProcessor processor;
        RecordingListener listener;
        // Stored directly, so the set-up itself announces nothing.
        processor.level.value = c.start;
        processor.addListener(&listener);
        processor.setParameterValue(0, c.request, nullptr, true);
        // The changed flag and the announcement must agree: both happen for a real change and
        // neither for an ignored request.
        EXPECT_EQ(processor.level.changed.exchange(false), c.changes) << c.request;
        EXPECT_EQ(listener.log.size(), c.changes ? 1u : 0u) << c.request;
        if (!c.changes)
        {
            EXPECT_EQ(processor.level.value.load(), c.start) << c.request;
        }
        EXPECT_FALSE(std::isnan(processor.level.value.load()));
        processor.removeListener(&listener);
    }

    SmallProcessor processor;
    RecordingListener listener;
    processor.addListener(&listener);
    processor.setParameterValue(0, 5.0f, nullptr, true);
    EXPECT_EQ(processor.getParameterValue(0), 0.0f);
    EXPECT_THAT(listener.log, testing::ElementsAre("change 0 5.000000")); // as requested, not as clamped
    // With the notify argument false the value still changes, but the log keeps its single entry.
    processor.setParameterValue(0, -10.0f, nullptr, false);
    EXPECT_EQ(processor.getParameterValue(0), -10.0f);
    EXPECT_EQ(listener.log.size(), 1u);
    processor.removeListener(&listener);
}

TEST(BaseAudioProcessor, GestureAndResetAnnounceStartChangeEnd)
{
    SmallProcessor processor;
    RecordingListener first, second;
    processor.addListener(&first);
    processor.addListener(&second);
    // The mode starts at B, which is 1. The gesture moves it to 0 and the reset brings it back to
    // 1, so both calls are real changes and each gives a full start, change, end group.
    processor.setParameterValueAndNotifyAsGesture(2, 0.0f);
    processor.resetParameterValue(2);
    const std::vector<std::string> expected{"start 2", "change 2 0.000000", "end 2",
                                            "start 2", "change 2 1.000000", "end 2"};
    // Both listeners must see the same complete sequence, so neither the number of listeners nor
    // their order of registration may alter it.
    EXPECT_EQ(first.log, expected);
    EXPECT_EQ(second.log, expected);
    EXPECT_EQ(processor.mode.value.load(), Mode::B);
    processor.removeListener(&first);
    processor.removeListener(&second);
}

TEST(BaseAudioProcessor, SetFormatAnnouncesOnlyRealChanges)
{
    SmallProcessor processor;
    RecordingListener listener;
    processor.addListener(&listener);
    const AudioFormat stereo({SpeakerId::Left, SpeakerId::Right}, 48000.0);
    const AudioFormat mono({SpeakerId::Mono}, 48000.0);
    EXPECT_TRUE(processor.setFormat(stereo, mono));
    // Setting the same format again still returns true; only the announcement is left out.
    EXPECT_TRUE(processor.setFormat(stereo, mono));
    EXPECT_TRUE(processor.getInputFormat() == stereo);
    EXPECT_TRUE(processor.getOutputFormat() == mono);
    // NaN is not equal to itself, so a format with a NaN rate differs even from its own copy.
    // Setting it twice is therefore announced twice, which gives the two "format 1 1" entries.
    const AudioFormat nanRate({SpeakerId::Mono}, std::nan(""));
    processor.setFormat(nanRate, nanRate);
    processor.setFormat(nanRate, nanRate);
    EXPECT_THAT(listener.log, testing::ElementsAre("format 2 1", "format 1 1", "format 1 1"));
    processor.removeListener(&listener);
}

TEST(BaseAudioProcessor, BaseDefaults)
{
    SmallProcessor processor;
    EXPECT_EQ(processor.getProcessingInfo().latencySamples, 0);
    EXPECT_EQ(processor.getProcessingInfo().reservedDouble, 1.0);
    EXPECT_EQ(processor.getNumOfInputs(), 1);
    EXPECT_EQ(processor.getUniqueIdentifier(), morvane::stock_uuids::emptyUUID);
    EXPECT_EQ(processor.createUserInterface(), nullptr);
    EXPECT_EQ(processor.getEstimatedBlockSize(), -1);
    processor.setEstimatedBlockSize(512);
    EXPECT_EQ(processor.getEstimatedBlockSize(), 512);
    // The level has 2 decimals and a unit, so -1.234 is shown as "-1.23 dB"; a bool at 1 is shown
    // as a word.
    EXPECT_EQ(processor.formatParameterValue(0, -1.234f), "-1.23 dB");
    EXPECT_EQ(processor.formatParameterValue(1, 1.0f), "On");

    const Signal32 block(2, 16, 0.25f);
    const auto output = processor.process(block, false);
    // Comparing the data pointers shows that the base class hands back the input's own samples and
    // makes no copy of them.
    EXPECT_EQ(output.getData(), block.getData());
}

TEST(BaseAudioProcessor, SaveStateWritesCountAndPairs)
{
    SmallProcessor processor;
    processor.level.value = -1.5f;
    processor.enabled.value = false;
    processor.mode.value = Mode::C;
    const auto bytes = savedBytes(processor);
    // 4 bytes of count plus three pairs of 8 bytes make 28.
    EXPECT_EQ(bytes.size(), 28u);
    EXPECT_EQ(bytes, pairs({{0, -1.5f}, {1, 0.0f}, {2, 2.0f}}));

    processor.addHole();
    // A hole is written as a pair with value 0 instead of being left out, so the count stays equal
    // to the length of the list.
    EXPECT_EQ(savedBytes(processor), pairs({{0, -1.5f}, {1, 0.0f}, {2, 2.0f}, {3, 0.0f}}));
}

TEST(BaseAudioProcessor, SaveStateWritesTheCustomSection)
{
    CustomProcessor processor;
    auto expected = pairs({{0, -6.0f}, {1, 1.0f}, {2, 1.0f}});
    appendTag(expected);
    // With no elements the section is still present: the 8-byte tag and a count of 0.
    append32(expected, 0);
    EXPECT_EQ(savedBytes(processor), expected);

    const std::uint8_t data[] = {9, 8, 7};
    processor.toSave.emplace_back("Curve", data, 3);
    // Drops the last 4 bytes, the element count of 0, to continue with a count of 1 behind the
    // same tag. An element is its name length, the name without a terminator, its data length and
    // the data.
    expected.resize(expected.size() - 4);
    append32(expected, 1);
    append32(expected, 5);
    expected.insert(expected.end(), {'C', 'u', 'r', 'v', 'e'});
    append32(expected, 3);
    expected.insert(expected.end(), {9, 8, 7});
    EXPECT_EQ(savedBytes(processor), expected);
}

TEST(BaseAudioProcessor, StateRoundTripsIntoAnotherProcessor)
{
    CustomProcessor source;
    // All three values differ from the defaults of a new processor (-6, on, B), so the comparison
    // with the target cannot pass unless the load applied them.
    source.setParameterValue(0, -12.25f, nullptr, false);
    source.setParameterValue(1, 0.0f, nullptr, false);
    source.setParameterValue(2, 0.0f, nullptr, false);
    // The zero bytes inside and at the end show that data is measured by its stored length and not
    // ended by a zero. The second element covers an empty name with no data.
    const std::uint8_t data[] = {1, 0, 2, 0};
    source.toSave.emplace_back("First", data, 4);
    source.toSave.emplace_back("", nullptr, 0);
    const auto bytes = savedBytes(source);

    CustomProcessor target;
    RecordingListener listener;
    target.addListener(&listener);
    auto stream = streamOf(bytes);
    ASSERT_TRUE(target.loadState(stream));
    EXPECT_EQ(target.values(), source.values());
    ASSERT_EQ(target.received.size(), 2u);
    EXPECT_EQ(target.received[0].name, "First");
    ASSERT_EQ(target.received[0].data->getLength(), 4);
    EXPECT_EQ(Bytes(target.received[0].data->getData(), target.received[0].data->getData() + 4), Bytes(data, data + 4));
    // Each element must arrive with its stream at the start, ready to be read.
    EXPECT_EQ(target.received[0].data->getPosition(), 0);
    EXPECT_EQ(target.received[1].name, "");
    EXPECT_EQ(target.received[1].data->getLength(), 0);
    // A load is announced once as a whole, with no change entry for the single parameters.
    EXPECT_THAT(listener.log, testing::ElementsAre("settings"));
    EXPECT_EQ(stream->getRemaining(), 0);
    target.removeListener(&listener);
}

TEST(BaseAudioProcessor, LoadAppliesValuesExactlyAndSkipsHoles)
{
    SmallProcessor processor;
    processor.addHole();
    // -6.004 is within the change threshold of the current -6.0: a restore still applies it.
    // Index 3 is a hole that saveState writes as 0: it is skipped, not refused.
    auto stream = streamOf(pairs({{0, -6.004f}, {2, 0.0f}, {3, 0.0f}}));
    ASSERT_TRUE(processor.loadState(stream));
    // Compared exactly, since the stored bits must come back unrounded. The state lists no pair
    // for index 1, and it loads all the same.
    EXPECT_EQ(processor.level.value.load(), -6.004f);
    EXPECT_EQ(processor.mode.value.load(), Mode::A);
}

TEST(BaseAudioProcessor, UnknownIndexOrNonFiniteValueRefusesTheWholeState)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Each case spoils one thing, the index or the value. Infinity is refused here although
    // setParameterValue takes it as a request to change, so loading is stricter than setting.
    const std::pair<char const*, std::pair<std::int32_t, float>> cases[] = {
        {"index beyond the list", {7, 1.0f}},   {"largest index", {0x7fffffff, 1.0f}},
        {"negative index", {-5, 1.0f}},          {"NaN", {1, notANumber}},
        {"infinity", {0, infinity}},             {"negative infinity", {0, -infinity}},
    };
    for (auto const& [what, bad] : cases)
    {
        SmallProcessor processor;
        RecordingListener listener;
        processor.addListener(&listener);
        const auto before = processor.values();
        // The bad pair comes last, after values that would otherwise apply.
        auto stream = streamOf(pairs({{0, -12.0f}, {2, 0.0f}, bad}));
        EXPECT_FALSE(processor.checkState(stream)) << what;
        // A refusal puts the stream back at its start, which is why the same stream can go
        // straight into loadState below.
        EXPECT_EQ(stream->getPosition(), 0) << what;
        EXPECT_FALSE(processor.loadState(stream)) << what;
        EXPECT_EQ(stream->getPosition(), 0) << what;
        EXPECT_EQ(processor.values(), before) << what;
        EXPECT_TRUE(listener.log.empty()) << what;
        processor.removeListener(&listener);
    }
}

TEST(BaseAudioProcessor, CheckStateAcceptsWithoutApplying)
{
    CustomProcessor source;
    source.setParameterValue(0, -12.0f, nullptr, false);
    const auto bytes = savedBytes(source);
    CustomProcessor target;
    const auto before = target.values();
    auto stream = streamOf(bytes);
    ASSERT_TRUE(target.checkState(stream));
    // An accepted check leaves the stream at its end, unlike a refused one, so a caller that wants
    // to load from the same stream has to rewind it first.
    EXPECT_EQ(stream->getRemaining(), 0);
    EXPECT_EQ(target.values(), before);
    EXPECT_EQ(target.applyCount, 0);

    // The state holds a custom section with no elements, and the processor is still asked about
    // it. Its refusal must stop the load before any parameter value or custom data is applied.
    target.acceptCustomData = false;
    auto refused = streamOf(bytes);
    EXPECT_FALSE(target.checkState(refused));
    EXPECT_FALSE(target.loadState(refused));
    EXPECT_EQ(target.values(), before);
    EXPECT_EQ(target.applyCount, 0);
}

TEST(BaseAudioProcessor, ForeignBytesAfterThePairsStayUnread)
{
    CustomProcessor processor;
    auto bytes = pairs({{0, -3.0f}});
    // One pair takes 4 + 8 = 12 bytes, so the stream must stop at 12 with the unknown tag unread,
    // even though the tag has to be looked at to be recognised as foreign.
    const auto pairsEnd = static_cast<long long>(bytes.size());
    appendTag(bytes, 0x1122334455667788ull);
    append32(bytes, 0);
    auto stream = streamOf(bytes);
    ASSERT_TRUE(processor.loadState(stream));
    EXPECT_EQ(processor.level.value.load(), -3.0f);
    EXPECT_EQ(stream->getPosition(), pairsEnd);
    // Custom data is not delivered at all when the tag is unknown, not even as an empty list.
    EXPECT_EQ(processor.applyCount, 0);

    // A plain processor never looks past the pairs.
    SmallProcessor plain;
    auto again = streamOf(bytes);
    ASSERT_TRUE(plain.loadState(again));
    EXPECT_EQ(again->getPosition(), pairsEnd);
}

TEST(BaseAudioProcessor, TruncatedOrGarbageStatesChangeNothing)
{
    CustomProcessor source;
    source.setParameterValue(0, -12.0f, nullptr, false);
    const std::uint8_t data[] = {5, 6, 7, 8, 9};
    source.toSave.emplace_back("Element", data, 5);
    const auto valid = savedBytes(source);
    // Three pairs: 4 + 3 * 8. Behind them follow the tag at 28, the element count at 36, the name
    // length at 40, the 7 letters of "Element" at 44, the data length at 51 and 5 data bytes at
    // 55, so the valid state has 60 bytes. The patch offsets below depend on this layout and on
    // the length of the name.
    const std::size_t pairsEnd = 28;

    std::vector<std::pair<std::string, Bytes>> cases;
    cases.emplace_back("empty", Bytes{});
    for (std::size_t length = 1; length < valid.size(); ++length)
    {
        // Cut inside the tag is indistinguishable from foreign trailing bytes, and a cut right
        // after the pairs is a complete state without custom data: both load.
        if (length >= pairsEnd && length < pairsEnd + 8)
            continue;
        cases.emplace_back("prefix " + std::to_string(length),
                           Bytes(valid.begin(), valid.begin() + static_cast<long>(length)));
    }
    // Overwrites one 32-bit field in a fresh copy, low byte first, and leaves the length of the
    // state unchanged.
    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        Bytes bytes = valid;
        for (int i = 0; i < 4; ++i)
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    };
    cases.emplace_back("negative count", patched(0, 0xffffffffu));
    cases.emplace_back("count beyond the stream", patched(0, 1000000));
    // This count times 8 bytes for each pair no longer fits in 32 bits, so a size computed that
    // way could wrap and seem to fit the stream.
    cases.emplace_back("huge count", patched(0, 0x7fffffffu));
    cases.emplace_back("negative element count", patched(pairsEnd + 8, 0x80000000u));
    // The state holds one element, so a count of 2 runs out of bytes only after the first has been
    // read correctly.
    cases.emplace_back("element count beyond the stream", patched(pairsEnd + 8, 2));
    cases.emplace_back("huge element count", patched(pairsEnd + 8, 0x7fffffffu));
    cases.emplace_back("negative name length", patched(pairsEnd + 12, 0xfffffff0u));
    cases.emplace_back("name beyond the stream", patched(pairsEnd + 12, 0x7ffffff0u));
    cases.emplace_back("negative data length", patched(pairsEnd + 23, 0xffffffffu));
    // One more than the 5 bytes that are left, the smallest length that must fail.
    cases.emplace_back("data beyond the stream", patched(pairsEnd + 23, 6));
    cases.emplace_back("huge data length", patched(pairsEnd + 23, 0x7fffffffu));

    for (auto const& [what, bytes] : cases)
    {
        CustomProcessor processor;
        RecordingListener listener;
        processor.addListener(&listener);
        const auto before = processor.values();
        auto stream = streamOf(bytes);
        // Starts as true so that a load that throws also fails the next expectation instead of
        // passing as a refusal.
        bool loaded = true;
        EXPECT_NO_THROW(loaded = processor.loadState(stream)) << what;
        EXPECT_FALSE(loaded) << what;
        EXPECT_EQ(stream->getPosition(), 0) << what;
        EXPECT_EQ(processor.values(), before) << what;
        EXPECT_FALSE(processor.level.changed.load()) << what;
        EXPECT_EQ(processor.applyCount, 0) << what;
        EXPECT_TRUE(listener.log.empty()) << what;
        processor.removeListener(&listener);
    }

    CustomProcessor processor;
    // The untouched state must load; otherwise the refusals above could come from the base state
    // and would prove nothing about the cuts and patches.
    ASSERT_TRUE(processor.loadState(streamOf(valid)));
    EXPECT_EQ(processor.level.value.load(), -12.0f);
    EXPECT_FALSE(processor.loadState(nullptr));
}

TEST(BaseAudioProcessor, FailureWhileApplyingPutsTheValuesBack)
{
    CustomProcessor source;
    source.setParameterValue(0, -15.0f, nullptr, false);
    source.setParameterValue(2, 0.0f, nullptr, false);
    const auto bytes = savedBytes(source);

    CustomProcessor target;
    // acceptCustomData stays true, so the state passes the check and the failure comes from
    // setCustomDataElements. The exception must end as a false result, with the old values in
    // place and no "settings" announcement.
    target.refuseCustomData = true;
    RecordingListener listener;
    target.addListener(&listener);
    const auto before = target.values();
    EXPECT_FALSE(target.loadState(streamOf(bytes)));
    EXPECT_EQ(target.values(), before);
    EXPECT_TRUE(listener.log.empty());
    target.removeListener(&listener);
}

TEST(BaseAudioProcessor, ListenerMayUnregisterAndDieInsideItsCallback)
{
    SmallProcessor processor;
    struct SelfRemoving : BaseAudioProcessor::Listener
    {
        void parameterChanged(int, float, void*) override
        {
            // Removes and deletes another listener while the processor is in the middle of
            // announcing. Clearing victim afterwards keeps the dead pointer from being used again.
            owner->removeListener(victim);
            delete victim;
            victim = nullptr;
            ++calls;
        }
        SmallProcessor* owner = nullptr;
        RecordingListener* victim = nullptr;
        int calls = 0;
    };
    SelfRemoving remover;
    remover.owner = &processor;
    remover.victim = new RecordingListener();
    // The remover is registered before its victim, so in a round that follows that order the
    // victim is still to come when it is deleted. The announcement must not reach it.
    processor.addListener(&remover);
    processor.addListener(remover.victim);
    processor.setParameterValue(0, -1.0f, nullptr, true);
    EXPECT_EQ(remover.calls, 1);
    processor.removeListener(&remover);
}

TEST(BaseAudioProcessor, NotifyingWhileListenersComeAndGoOnOtherThreadsIsSafe)
{
    SmallProcessor processor;
    std::atomic<bool> stop{false};
    std::atomic<long> announcements{0};
    struct Counting : BaseAudioProcessor::Listener
    {
        void parameterChanged(int, float, void*) override { ++calls; }
        std::atomic<int> calls{0};
    };
    std::thread notifier([&] {
        float value = -1.0f;
        while (!stop.load())
        {
            // Walks from -2 down to -20 and then starts again at -1. Every step is at least 1 and
            // stays inside the range, so each call is a real change and is announced.
            value = value < -19.0f ? -1.0f : value - 1.0f;
            processor.setParameterValue(0, value, nullptr, true);
            ++announcements;
        }
    });
    Counting resident;
    processor.addListener(&resident);
    // Waits until the other thread is really announcing, so that the loop below overlaps with it
    // and does not finish before the thread has started.
    while (resident.calls.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 10000; ++i)
    {
        auto* transient = new Counting();
        processor.addListener(transient);
        processor.removeListener(transient);
        // Deleted as soon as removeListener returns, so by then no callback may still be running
        // on this listener in the notifier thread, and none may start later.
        delete transient;
    }
    stop = true;
    // The thread uses this function's locals by reference and calls the resident listener, so it
    // has to end before that listener is removed and the locals go away.
    notifier.join();
    processor.removeListener(&resident);
    EXPECT_GT(announcements.load(), 0);
    EXPECT_GT(resident.calls.load(), 0);
}
