/*
 * Drives the undo, redo and A/B handling of a processor and the binary snapshots beneath it. A
 * snapshot carries the parameter values, the learned curve and the preset name; undo and redo move
 * between such snapshots, and getState and setState write and read one directly. The tests compare
 * the processor's state and the sizes of both histories after each kind of step, and check that a
 * refused snapshot alters nothing and that listeners are told only of real changes.
 */
#include "SettingsTestProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;

namespace
{

class ProcessorSettingsManagerTest : public ::testing::Test
{
protected:
    float reverbTime() { return processor.getParameterValue(Engine::reverbTimeIndex); }
    void setReverbTime(float value) { processor.setParameterValue(Engine::reverbTimeIndex, value, nullptr, false); }

    // Declared before the processor, so the roots exist when it is built and are still there when
    // it is destroyed.
    TemporaryRoots roots;
    SettingsTestProcessor processor;
};

} // namespace

TEST_F(ProcessorSettingsManagerTest, UndoRedoAndAbStepsRestoreValuesNamesAndHistories)
{
    enum class Action
    {
        Edit, // store an undo step, then change the value and the name
        Undo,
        Redo,
        Switch,
        Copy,
        Change, // change the value without an undo step
    };
    // The last four fields describe the state after the action. Rows build on each other, so
    // inserting one changes what the later rows must expect.
    struct Step
    {
        Action action;
        float value; // for Edit and Change
        float expected;
        char const* name;
        std::size_t undo;
        std::size_t redo;
    };
    // An undo or redo that succeeds moves one entry across, so the sizes keep their sum: 2/0
    // becomes 1/1, then 0/2. Switching slots leaves both histories as they are. Changing the value
    // to 5 after the copy and then switching gives 4, which shows that the copy does not follow
    // later changes.
    Step const steps[] = {
        {Action::Undo, 0, 1.0f, "Reset", 0, 0}, // empty histories change nothing
        {Action::Redo, 0, 1.0f, "Reset", 0, 0},     {Action::Edit, 2.0f, 2.0f, "two", 1, 0},
        {Action::Edit, 3.0f, 3.0f, "three", 2, 0},  {Action::Undo, 0, 2.0f, "two", 1, 1},
        {Action::Undo, 0, 1.0f, "Reset", 0, 2},     {Action::Undo, 0, 1.0f, "Reset", 0, 2},
        {Action::Redo, 0, 2.0f, "two", 1, 1},       {Action::Redo, 0, 3.0f, "three", 2, 0},
        {Action::Redo, 0, 3.0f, "three", 2, 0},     {Action::Undo, 0, 2.0f, "two", 1, 1},
        {Action::Edit, 4.0f, 4.0f, "four", 2, 0}, // a new step empties the redo history
        {Action::Switch, 0, 1.0f, "Reset", 2, 0}, // slot B holds the defaults under the reset name
        {Action::Switch, 0, 4.0f, "four", 2, 0},    {Action::Copy, 0, 4.0f, "four", 2, 0},
        {Action::Change, 5.0f, 5.0f, "four", 2, 0}, {Action::Switch, 0, 4.0f, "four", 2, 0},
        {Action::Switch, 0, 5.0f, "four", 2, 0},    {Action::Undo, 0, 2.0f, "two", 1, 1},
    };

    int number = 0;
    for (auto const& step : steps)
    {
        switch (step.action)
        {
            case Action::Edit:
                // The snapshot must be taken first: it holds the old value and name, which is what
                // an undo brings back.
                processor.storeUndoState();
                setReverbTime(step.value);
                processor.setCurrentPresetName(step.name);
                break;
            case Action::Undo:
                processor.undo();
                break;
            case Action::Redo:
                processor.redo();
                break;
            case Action::Switch:
                EXPECT_TRUE(processor.switchToAlternateSettings());
                break;
            case Action::Copy:
                processor.copyToAlternateSettings();
                break;
            case Action::Change:
                setReverbTime(step.value);
                break;
        }
        EXPECT_FLOAT_EQ(reverbTime(), step.expected) << "step " << number;
        EXPECT_EQ(processor.presetName(), juce::String(step.name)) << "step " << number;
        EXPECT_EQ(processor.undoSize(), step.undo) << "step " << number;
        EXPECT_EQ(processor.redoSize(), step.redo) << "step " << number;
        ++number;
    }
}

TEST_F(ProcessorSettingsManagerTest, HistoriesKeepOnlyTheNewestSnapshots)
{
    auto const valueOf = [](int step) { return 0.5f + 0.05f * static_cast<float>(step); };
    // Fifty more than fit, so snapshots 0 to 49 drop out and number 50, with the value 0.5 + 0.05
    // * 50 = 3.0, is the oldest one kept.
    int const steps = static_cast<int>(ProcessorSettingsManager::maxHistorySize) + 50;
    for (int i = 0; i < steps; ++i)
    {
        setReverbTime(valueOf(i));
        processor.storeUndoState();
    }
    // This value is in no undo step yet. The first undo has to save it for redo, or the redo loop
    // below could not end at 11.
    setReverbTime(11.0f);
    EXPECT_EQ(processor.undoSize(), ProcessorSettingsManager::maxHistorySize);

    // Runs until undo returns false on the empty history.
    while (processor.undo())
    {}
    // The oldest steps went first: the last undo reaches the oldest snapshot kept.
    EXPECT_FLOAT_EQ(reverbTime(), valueOf(steps - static_cast<int>(ProcessorSettingsManager::maxHistorySize)));
    EXPECT_EQ(processor.redoSize(), ProcessorSettingsManager::maxHistorySize);
    while (processor.redo())
    {}
    EXPECT_FLOAT_EQ(reverbTime(), 11.0f);

    // Large snapshots are bounded by their bytes too; the newest stays.
    processor.learnCurve(14, 65537, 0.5f);
    // One curve of 14 * 65537 floats takes about 3.7 MB, so the byte limit is reached long before
    // the count limit, and the small snapshots left from above are pushed out as well.
    for (int i = 0; i < 12; ++i)
    {
        setReverbTime(valueOf(i));
        processor.storeUndoState();
    }
    auto snapshot = std::make_shared<files::MemoryStream>();
    processor.getState(snapshot);
    auto const fitting = static_cast<std::size_t>(ProcessorSettingsManager::maxHistoryBytes / snapshot->getLength());
    // If all twelve fitted, the size check below would not show that the byte limit works.
    ASSERT_LT(fitting, 12u);
    EXPECT_EQ(processor.undoSize(), fitting);
    setReverbTime(11.0f);
    ASSERT_TRUE(processor.undo());
    EXPECT_FLOAT_EQ(reverbTime(), valueOf(11));
}

TEST_F(ProcessorSettingsManagerTest, SnapshotsCarryTheLearnedCurve)
{
    // The two curves differ in channels and length, so a restore must bring back the shape as well
    // as the values.
    processor.learnCurve(2, 33, 0.25f);
    auto const first = processor.curve();
    processor.storeUndoState();
    processor.learnCurve(3, 17, 0.75f);
    auto const second = processor.curve();

    ASSERT_TRUE(processor.undo());
    EXPECT_EQ(processor.curve(), first);
    ASSERT_TRUE(processor.redo());
    EXPECT_EQ(processor.curve(), second);

    // Restoring one snapshot twice is the same as once; a stream that held a longer snapshot
    // restores the newer one written into it.
    auto stream = std::make_shared<files::MemoryStream>();
    processor.getState(stream);
    processor.learnCurve(1, 5, 0.5f);
    auto const shorter = processor.curve();
    // The long curve takes 14 * 4097 * 4 = 229432 bytes and the short one 20, so nearly all of the
    // first snapshot would remain as a tail if the second only overwrote the beginning.
    auto reused = std::make_shared<files::MemoryStream>();
    processor.learnCurve(14, 4097, 0.1f);
    processor.getState(reused);
    processor.learnCurve(1, 5, 0.5f);
    processor.getState(reused);
    ASSERT_TRUE(processor.setState(stream));
    // The second restore must read the snapshot from its start again, wherever the first one left
    // the stream.
    ASSERT_TRUE(processor.setState(stream));
    EXPECT_EQ(processor.curve(), second);
    ASSERT_TRUE(processor.setState(reused));
    EXPECT_EQ(processor.curve(), shorter);
}

TEST_F(ProcessorSettingsManagerTest, ShortOrMalformedSnapshotsChangeNothing)
{
    processor.learnCurve(2, 9, 0.5f);
    setReverbTime(2.5f);
    processor.setCurrentPresetName("one");
    auto good = std::make_shared<files::MemoryStream>();
    processor.getState(good);
    std::vector<std::uint8_t> const bytes(good->getData(), good->getData() + good->getLength());
    auto const size = bytes.size();
    // The tail is 8 bytes of marker, a 4-byte name length and the 3 bytes of "one", so the marker
    // begins 15 bytes before the end.
    auto const markerAt = size - 4 - 3 - 8; // the marker, then the name "one"

    // The state now differs from the snapshot in curve, value and name, so even a partly applied
    // restore would be noticed.
    processor.learnCurve(1, 4, 0.9f);
    setReverbTime(6.0f);
    processor.setCurrentPresetName("two");

    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    auto const truncate = [](std::size_t length) { return Edit([length](auto& b) { b.resize(length); }); };
    auto const putInt = [](std::size_t at, std::int32_t value) {
        return Edit([at, value](auto& b) { std::memcpy(b.data() + at, &value, 4); });
    };
    // Part 2 starts with its element count: find it after part 1 (count, pairs, tag, elements).
    std::int32_t const elementBytes = 4 + 25 + 4 + 8 + 4 * 2 * 9;
    // An element is 4 + 25 bytes, a 4-byte data length and 80 bytes of data: 8, then 2 * 9 floats.
    // That makes 113, so part 2 starts at 4 + 232 + 8 + 4 + 113 = 361 and its data length lies at
    // 394. A change to the snapshot layout or the number of parameters moves these offsets.
    std::size_t const part2 = 4 + 29 * 8 + 8 + 4 + static_cast<std::size_t>(elementBytes);
    std::size_t const part2Length = part2 + 4 + 4 + 25;

    struct Case
    {
        char const* what;
        Edit edit;
    };
    // The faults in part 2, the marker and the name come after a valid part 1, so they show that
    // nothing is applied until the whole snapshot has been read. The wrong length is 76 instead of
    // 80, one float short.
    Case const cases[] = {
        {"empty", truncate(0)},
        {"15 bytes", truncate(15)},
        {"cut inside part 1", truncate(100)},
        {"cut inside part 2", truncate(part2 + 20)},
        {"cut before the marker", truncate(markerAt)},
        {"cut inside the name", truncate(size - 1)},
        {"wrong marker", [markerAt](auto& b) { b[markerAt] ^= 0x01; }},
        {"negative parameter count", putInt(0, -1)},
        {"huge part-2 element count", putInt(part2, 0x7fffffff)},
        {"negative name length", putInt(markerAt + 8, -3)},
        {"part-2 curve of the wrong length", putInt(part2Length, 76)},
        {"part-2 curve with NaN", putInt(part2Length + 4 + 8, 0x7fc00000)},
        {"part-1 curve with 15 channels", putInt(4 + 29 * 8 + 8 + 4 + 4 + 25 + 4, 15)},
    };

    NameRecorder names;
    SettingsRecorder settings;
    processor.addListener(&names);
    processor.addListener(&settings);
    auto const values = processor.values();
    auto const curve = processor.curve();
    for (auto const& c : cases)
    {
        // A fresh copy for each case, so that the damage does not add up.
        auto edited = bytes;
        c.edit(edited);
        auto stream = std::make_shared<files::MemoryStream>(edited.data(), edited.size());
        EXPECT_FALSE(processor.setState(stream)) << c.what;
        EXPECT_EQ(processor.values(), values) << c.what;
        EXPECT_EQ(processor.curve(), curve) << c.what;
        EXPECT_EQ(processor.presetName(), "two") << c.what;
    }
    EXPECT_TRUE(names.names.isEmpty());
    EXPECT_EQ(settings.settings, 0);

    // An undo step whose snapshot is refused leaves the history and changes nothing else.
    processor.storeUndoState();
    processor.redo();
    auto broken = std::make_shared<files::MemoryStream>(bytes.data(), markerAt);
    // The broken snapshot now lies above the stored one. The failed undo takes it off, which
    // leaves one undo step, and puts nothing into the redo history.
    processor.appendUndoSnapshot(broken);
    EXPECT_FALSE(processor.undo());
    EXPECT_EQ(processor.undoSize(), 1u);
    EXPECT_EQ(processor.redoSize(), 0u);
    EXPECT_EQ(processor.values(), values);

    // The untouched snapshot still restores everything.
    ASSERT_TRUE(processor.setState(good));
    EXPECT_FLOAT_EQ(reverbTime(), 2.5f);
    EXPECT_EQ(processor.presetName(), "one");
    // One call for the restore that worked, none for the refused ones or the failed undo.
    EXPECT_EQ(settings.settings, 1);
    // The recorders are locals and the processor belongs to the fixture, so they must be taken off
    // before they go out of scope.
    processor.removeListener(&settings);
    processor.removeListener(&names);
}

TEST_F(ProcessorSettingsManagerTest, ListenersHearNamesUntilRemoved)
{
    // Removes itself from inside its own callback, while the manager is still going through its
    // listeners.
    struct Leaving : ProcessorSettingsManager::Listener
    {
        void presetNameChanged(juce::String const&) override
        {
            ++calls;
            manager->removeListener(this);
        }
        ProcessorSettingsManager* manager = nullptr;
        int calls = 0;
    };
    NameRecorder twice;
    Leaving leaving;
    leaving.manager = &processor;
    processor.addListener(&twice);
    processor.addListener(&leaving);
    // The same listener is added twice, on both sides of the one that leaves. It must hear "a"
    // twice, so the removal in the middle must not make the walk skip the entry after it.
    processor.addListener(&twice);

    processor.setCurrentPresetName("a");
    EXPECT_EQ(twice.names, juce::StringArray({"a", "a"}));
    EXPECT_EQ(leaving.calls, 1);

    // One call removes both entries: "b" adds nothing to the two names already recorded.
    processor.removeListener(&twice);
    processor.setCurrentPresetName("b");
    EXPECT_EQ(twice.names.size(), 2);
    EXPECT_EQ(leaving.calls, 1);
}
