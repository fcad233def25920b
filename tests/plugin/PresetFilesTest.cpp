/*
 * Sends presets through their whole path, from a processor's parameters to an XML element and to
 * text, then back by parsing and loading, by file import or by a plan that is applied later. Some
 * tests alter the element or the text on the way to see which deviations are tolerated and which
 * are refused. A refused preset must leave values, curve, name and undo history as they were, so
 * the tests take copies beforehand and compare. Recorders added as listeners show what the
 * processor announces; they are removed before they go out of scope.
 */
#include "SettingsTestProcessor.h"
#include "plugin/PresetText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;

namespace
{

class PresetFilesTest : public ::testing::Test
{
protected:
    /** Sets every parameter to a seeded value inside its range (well away from the default). */
    static void scramble(SettingsTestProcessor& target, unsigned seed)
    {
        // The generator is seeded with the caller's number, so a failure can be repeated with the
        // same values.
        std::mt19937 random(seed);
        for (int i = 0; i < target.getNumOfParameters(); ++i)
        {
            auto const description = target.getParameterDescription(i);
            auto const span = description.maxValue - description.minValue;
            float value = description.defaultValue;
            // Draws again until the value is at least a tenth of the range away from the default.
            // A parameter that a load left out would otherwise pass the comparison by sitting near
            // its default.
            while (std::abs(value - description.defaultValue) < 0.1f * span)
                value = description.minValue + span * std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            // This mode decides whether a preset carries the learned curve, so no random value is
            // put there.
            if (i != Engine::erModeIndex)
                target.setParameterValue(i, value, nullptr, false);
        }
        target.learnCurve(2, 1025, 0.001f * static_cast<float>(seed));
    }

    static juce::String presetText(SettingsTestProcessor& source, juce::String const& name = {})
    {
        // The element returned by createPresetXml is a temporary that lives until format has
        // produced the text.
        return PresetText::format(*source.createPresetXml(name));
    }

    juce::File writeFile(juce::String const& fileName, juce::String const& text)
    {
        auto const file = roots.root.getChildFile("files").getChildFile(fileName);
        file.getParentDirectory().createDirectory();
        // The null line ending makes JUCE write the line breaks as they are, so the file holds the
        // same text that the caller compares or parses.
        file.replaceWithText(text, false, false, nullptr);
        return file;
    }

    // Declared before the processor, so the temporary folders are in place when the processor is
    // built and are removed after it is destroyed.
    TemporaryRoots roots;
    SettingsTestProcessor processor;
};

/** Base-64 text of an early-reflection element with the given counts and values. */
juce::String curveData(std::int32_t channels, std::int32_t bins, std::vector<float> const& values)
{
    // The layout is two 32-bit counts followed by the floats, in the machine's byte order. The
    // counts are not compared with the number of values, which lets the callers build data that
    // contradicts itself: counts of 2 and 3 with five values give 8 + 20 = 28 bytes where 32 are
    // due.
    juce::MemoryBlock bytes;
    bytes.append(&channels, 4);
    bytes.append(&bins, 4);
    bytes.append(values.data(), values.size() * sizeof(float));
    // JUCE's own form puts the byte count and a dot before the encoded characters, so the text for
    // 28 bytes starts with "28.". The rows with odd counts further down imitate this form.
    return bytes.toBase64Encoding();
}

} // namespace

TEST_F(PresetFilesTest, WrittenPresetsReadBackBitExactAndRewriteIdentically)
{
    scramble(processor, 11);
    auto const text = presetText(processor, "Round trip");

    // A new processor starts from the defaults, so equality with the scrambled one can come from
    // nothing but the text.
    SettingsTestProcessor fresh;
    auto const element = PresetText::parse(text);
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(fresh.loadPresetXml(element.get()));
    auto const expected = processor.values();
    auto const loaded = fresh.values();
    ASSERT_EQ(loaded.size(), 29u);
    // Compares bits and not numbers: a value that lost its last digit in the text would fail here,
    // where a tolerant comparison would let it pass.
    EXPECT_EQ(std::memcmp(loaded.data(), expected.data(), loaded.size() * sizeof(float)), 0);
    EXPECT_EQ(fresh.curve(), processor.curve());
    EXPECT_EQ(fresh.presetName(), "Round trip");
    // Writing what was read must give the same text again, so saving a loaded preset repeatedly
    // does not make it drift.
    EXPECT_EQ(presetText(fresh, "Round trip"), text);

    // Outside "ER mode" 2 the custom data stay empty, and loading such a preset keeps the
    // learned curve.
    processor.setParameterValue(Engine::erModeIndex, 0.0f, nullptr, false);
    auto const withoutCurve = processor.createPresetXml({});
    EXPECT_EQ(withoutCurve->getChildByName("CustomData")->getNumChildElements(), 0);
    // An empty name leaves the attribute out entirely instead of writing it empty.
    EXPECT_FALSE(withoutCurve->getChildByName("ParameterSettings")->hasAttribute("preset-name"));
    ASSERT_TRUE(fresh.loadPresetXml(withoutCurve.get()));
    // The other processor still holds the curve from the first load. Empty custom data means "no
    // statement", not "clear the curve".
    EXPECT_EQ(fresh.curve(), processor.curve());
}

TEST_F(PresetFilesTest, LenientFormsOfThePresetAreAccepted)
{
    struct Case
    {
        char const* what;
        std::function<void(juce::XmlElement&)> edit;
        std::function<void(SettingsTestProcessor&)> check;
    };
    // Captured by reference in the rows below, which is fine because the rows are called within
    // this test, while the lambda still exists.
    auto settingsOf = [](juce::XmlElement& preset) { return preset.getChildByName("ParameterSettings"); };
    Case const cases[] = {
        {"no processor id", [&](auto& p) { settingsOf(p)->removeAttribute("processor-id"); },
         [](auto& t) { EXPECT_FLOAT_EQ(t.getParameterValue(Engine::reverbTimeIndex), 3.5f); }},
        {"upper-case processor id",
         [&](auto& p) { settingsOf(p)->setAttribute("processor-id", "03020100-0504-0706-08090A0B0C0D0E0F"); },
         [](auto& t) { EXPECT_FLOAT_EQ(t.getParameterValue(Engine::reverbTimeIndex), 3.5f); }},
        {"any root tag, tags in any case",
         [&](auto& p) {
             p.setTagName("Whatever");
             settingsOf(p)->setTagName("parametersettings");
         },
         [](auto& t) { EXPECT_FLOAT_EQ(t.getParameterValue(Engine::reverbTimeIndex), 3.5f); }},
        {"a parameter without value reads 0",
         [&](auto& p) { settingsOf(p)->getChildElement(Engine::inputReverbLevelIndex)->removeAttribute("value"); },
         [](auto& t) { EXPECT_FLOAT_EQ(t.getParameterValue(Engine::inputReverbLevelIndex), 0.0f); }},
        {"an id that is no number reads 0",
         [&](auto& p) {
             // "abc" counts as id 0. The new entry comes after the regular one for that id, so its
             // 1 replaces the 0 that the source wrote.
             auto* extra = settingsOf(p)->createNewChildElement("Parameter");
             extra->setAttribute("id", "abc");
             extra->setAttribute("value", 1.0);
         },
         [](auto& t) { EXPECT_FLOAT_EQ(t.getParameterValue(Engine::processingModeIndex), 1.0f); }},
        {"unknown and negative ids are skipped",
         [&](auto& p) {
             // With 29 parameters the valid ids are 0 to 28, so 29 is the first one past the end.
             // The last id does not fit into 32 bits and must not wrap round to a valid index.
             for (char const* id : {"-4", "29", "99999999999"})
             {
                 auto* extra = settingsOf(p)->createNewChildElement("Parameter");
                 extra->setAttribute("id", id);
                 extra->setAttribute("value", 0.5);
             }
         },
         [](auto& t) { EXPECT_FLOAT_EQ(t.getParameterValue(Engine::reverbTimeIndex), 3.5f); }},
        {"no custom data keeps the learned curve", [](auto& p) { p.deleteAllChildElementsWithTagName("CustomData"); },
         [](auto& t) { EXPECT_EQ(t.curve()[0], 1.0f); }},
    };

    SettingsTestProcessor source;
    // Differs from the default of 1, so finding 3.5 after a load shows that the settings were
    // read.
    source.setParameterValue(Engine::reverbTimeIndex, 3.5f, nullptr, false);
    // Gives the first parameter a known 0, against which the row with the unreadable id can show
    // its 1.
    source.setParameterValue(Engine::processingModeIndex, 0.0f, nullptr, false);
    for (auto const& c : cases)
    {
        // A new element for each row, since the edit changes it in place.
        auto preset = source.createPresetXml({});
        c.edit(*preset);
        // One processor serves the whole table, so the curve and the mode are set up again before
        // each load.
        processor.learnCurve(1, 3, 0.5f);
        processor.setParameterValue(Engine::erModeIndex, 0.0f, nullptr, false);
        EXPECT_TRUE(processor.loadPresetXml(preset.get())) << c.what;
        c.check(processor);
    }
}

TEST_F(PresetFilesTest, HostilePresetsAreRefusedWithoutChangingAnything)
{
    SettingsTestProcessor source;
    source.setParameterValue(Engine::reverbTimeIndex, 7.0f, nullptr, false);
    source.learnCurve(2, 3, 0.5f);
    // Holds a name and a curve as well as values, so the rows that work on the text start from a
    // complete preset. It is also loaded at the end to show that the unedited text is accepted.
    auto const good = presetText(source, "Good");

    // Builds the element anew on each call, so a row contains just its own defect and nothing left
    // by an earlier edit.
    auto const edited = [&source](std::function<void(juce::XmlElement&)> edit) {
        auto preset = source.createPresetXml("Good");
        edit(*preset);
        return PresetText::format(*preset);
    };
    auto const withId = [&](juce::String const& id) {
        return edited([id](auto& p) { p.getChildByName("ParameterSettings")->setAttribute("processor-id", id); });
    };
    auto const withValue = [&](juce::String const& value) {
        return edited([value](auto& p) {
            p.getChildByName("ParameterSettings")->getChildElement(2)->setAttribute("value", value);
        });
    };
    auto const withCurve = [&](juce::String const& data) {
        return edited(
            [data](auto& p) { p.getChildByName("CustomData")->getChildElement(0)->setAttribute("binaryData", data); });
    };
    // A document type must stand between the XML declaration and the root element, so the text is
    // cut after the first "?>" and put together again around it. One parameter's name is replaced
    // by a reference to the entity x, because a declared entity that is not used would test less.
    auto const withEntity = [&](juce::String const& doctype) {
        return "<?xml version=\"1.0\"?>\n" + doctype + "\n" +
               good.fromFirstOccurrenceOf("?>", false, false).replace("name=\"Reverb time\"", "name=\"&x;\"");
    };
    juce::String oversize = good;
    // The blanks alone make up the full size limit, so together with the preset the text exceeds
    // it. The padding sits in a comment, which keeps the XML well formed and leaves the size as
    // the reason for the refusal.
    oversize << "<!--" << juce::String::repeatedString(" ", static_cast<int>(PresetText::maxTextBytes)) << "-->";

    struct Case
    {
        char const* what;
        juce::String text;
    };
    // The foreign id has the right grouping of digits but another number, while the malformed one
    // is two digits short. Four base-64 characters hold three bytes, far fewer than the 64
    // announced in one row. Two channels of three bins need six floats, so five and seven are both
    // wrong. A value of 1e300 is a valid double but lies beyond the largest float, about 3.4e38.
    Case const cases[] = {
        {"foreign processor id", withId("00000000-0000-0000-0000000000000001")},
        {"malformed processor id", withId("03020100-0504-0706-08090a0b0c0d0e")},
        {"processor id that is no number", withId("not-a-processor-id")},
        {"document type with an external entity", withEntity("<!DOCTYPE Preset [<!ENTITY x SYSTEM \"/dev/zero\">]>")},
        {"nested entities", withEntity("<!DOCTYPE Preset [<!ENTITY a \"ha\"><!ENTITY x \"&a;&a;&a;&a;&a;\">]>")},
        {"oversize", oversize},
        {"negative base-64 count", withCurve("-8.AAAA")},
        {"huge base-64 count", withCurve("2147483647.AAAA")},
        {"base-64 count beyond its text", withCurve("64.AAAA")},
        {"base-64 text with foreign characters", withCurve("8.AA*AAAAAAAA")},
        {"curve shorter than its counts", withCurve(curveData(2, 3, {1, 2, 3, 4, 5}))},
        {"curve longer than its counts", withCurve(curveData(2, 3, {1, 2, 3, 4, 5, 6, 7}))},
        {"curve of 15 channels", withCurve(curveData(15, 1, std::vector<float>(15, 1.0f)))},
        {"curve of negative channels", withCurve(curveData(-1, 3, {}))},
        {"curve without data", withCurve("")},
        {"curve holding NaN", withCurve(curveData(2, 3, {1, 2, std::numeric_limits<float>::quiet_NaN(), 4, 5, 6}))},
        {"curve holding infinity", withCurve(curveData(1, 2, {1, std::numeric_limits<float>::infinity()}))},
        {"NaN value", withValue("nan")},
        {"infinite value", withValue("-inf")},
        {"value beyond any float", withValue("1e300")},
        {"truncated XML", good.substring(0, good.length() / 2)},
        {"not XML", "Reverb time = 7 s"},
        {"no parameter settings", "<Preset><CustomData/></Preset>"},
        {"empty", ""},
    };

    // Gives the processor a curve, a value, a name and an undo step that the presets below do not
    // share, so a partial load would show in the comparison.
    processor.learnCurve(1, 4, 0.25f);
    processor.setParameterValue(Engine::reverbTimeIndex, 2.0f, nullptr, false);
    processor.setCurrentPresetName("Mine");
    processor.storeUndoState();
    auto const values = processor.values();
    auto const curve = processor.curve();
    NameRecorder names;
    SettingsRecorder settings;
    // The recorders join after the setup, so the changes made above are not counted.
    processor.addListener(&names);
    processor.addListener(&settings);

    for (auto const& c : cases)
    {
        auto const file = writeFile("hostile.xml", c.text);
        EXPECT_FALSE(processor.importFromPresetFile(file, {})) << c.what;
        // The clipboard's path: the text parsed, then the element loaded.
        if (auto const element = PresetText::parse(c.text))
        {
            EXPECT_FALSE(processor.loadPresetXml(element.get())) << c.what;
        }
        EXPECT_EQ(processor.values(), values) << c.what;
        EXPECT_EQ(processor.curve(), curve) << c.what;
        EXPECT_EQ(processor.presetName(), "Mine") << c.what;
        // An undo step stored before the check fails would show here as a size of 2.
        EXPECT_EQ(processor.undoSize(), 1u) << c.what;
    }
    // Checked after the whole table: listeners must hear nothing about a refused preset, not even
    // a change that is taken back at once.
    EXPECT_TRUE(names.names.isEmpty());
    EXPECT_EQ(settings.settings, 0);
    EXPECT_EQ(settings.gestures, 0);

    // The same file with the good text loads.
    EXPECT_TRUE(processor.importFromPresetFile(writeFile("good.xml", good), {}));
    // The good text must load through the same helper and the same import call, which shows that
    // the refusals above came from the contents.
    EXPECT_FLOAT_EQ(processor.getParameterValue(Engine::reverbTimeIndex), 7.0f);
    EXPECT_EQ(processor.curve(), source.curve());
    processor.removeListener(&settings);
    processor.removeListener(&names);
}

TEST_F(PresetFilesTest, ImportNamesThePresetAndKeepsTheWorkingDirectory)
{
    SettingsTestProcessor source;
    source.setParameterValue(Engine::reverbTimeIndex, 4.0f, nullptr, false);
    auto const file = writeFile("Sub/Big Hall.xml", presetText(source, "Inside"));
    auto const workingDirectory = juce::File::getCurrentWorkingDirectory();

    NameRecorder names;
    processor.addListener(&names);
    ASSERT_TRUE(processor.importFromPresetFile(file, {}));
    // The name is announced twice: first the one written in the preset, as the element is loaded,
    // then the file's name without its ending. The last one stays.
    EXPECT_EQ(names.names, juce::StringArray({"Inside", "Big Hall"}));
    ASSERT_TRUE(processor.importFromPresetFile(file, "Chosen"));
    EXPECT_EQ(processor.presetName(), "Chosen");
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), workingDirectory);
    // An import stores no undo state itself, so a caller that wants the step has to store it
    // beforehand.
    EXPECT_EQ(processor.undoSize(), 0u);
    EXPECT_EQ(processor.getCurrentPresetIndex(), 0);
    processor.removeListener(&names);
}

TEST_F(PresetFilesTest, PlansCheckWithoutChangingAnythingAndApplyAsTheLoadWould)
{
    SettingsTestProcessor source;
    source.setParameterValue(Engine::reverbTimeIndex, 4.0f, nullptr, false);
    source.learnCurve(2, 3, 0.5f);
    auto const text = presetText(source, "Inside");
    auto const file = writeFile("Big Hall.xml", text);
    auto const element = PresetText::parse(text);
    ASSERT_NE(element, nullptr);

    processor.setParameterValue(Engine::reverbTimeIndex, 2.0f, nullptr, false);
    processor.setCurrentPresetName("Mine");
    auto const values = processor.values();
    auto const curve = processor.curve();
    NameRecorder names;
    SettingsRecorder settings;
    processor.addListener(&names);
    processor.addListener(&settings);

    auto const elementPlan = processor.planPresetXml(element.get());
    auto const textPlan = processor.planPresetText(text);
    auto const filePlan = processor.planPresetFile(file);
    // Has to stop the test on failure, because the plans are dereferenced further down.
    ASSERT_TRUE(elementPlan && textPlan && filePlan);
    EXPECT_FALSE(processor.planPresetFile(file.getSiblingFile("missing.xml")));
    // The doubled opening tag has no closing partner, so the text is no longer well-formed XML and
    // gives no plan.
    EXPECT_FALSE(processor.planPresetText(text.replace("<Preset>", "<Preset><Preset>")));
    EXPECT_FALSE(processor.planPresetXml(nullptr));
    // Planning reads and checks but must not touch the processor; the results take effect in
    // applyPresetPlan alone.
    EXPECT_EQ(processor.values(), values);
    EXPECT_EQ(processor.curve(), curve);
    EXPECT_EQ(processor.presetName(), "Mine");
    EXPECT_TRUE(names.names.isEmpty());
    EXPECT_EQ(settings.settings + settings.gestures, 0);

    // A plan of an element or text names the preset only by its own attribute; a plan of a
    // file then names it as an import does.
    struct Case
    {
        char const* what;
        // Held by const reference: two rows apply the same file plan, so applying must not use it
        // up.
        ProcessorSettingsManager::PresetPlan const& plan;
        juce::String name;
        juce::StringArray announced;
    };
    // The name passed with the element plan must not appear among the announcements. For the file
    // plan a passed name replaces the file's name, and an empty one falls back to it.
    for (auto const& c : {Case{"element", *elementPlan, "Ignored", {"Inside"}}, Case{"text", *textPlan, {}, {"Inside"}},
                          Case{"file", *filePlan, {}, {"Inside", "Big Hall"}},
                          Case{"file named by the caller", *filePlan, "Chosen", {"Inside", "Chosen"}}})
    {
        // Puts the values back to their defaults, so that a row cannot pass on what the row before
        // it loaded. The recorders are cleared afterwards, so whatever the reset announces is not
        // counted.
        processor.resetToDefaultSettings();
        names.names.clear();
        settings.settings = 0;
        ASSERT_TRUE(processor.applyPresetPlan(c.plan, c.name)) << c.what;
        EXPECT_EQ(processor.values(), source.values()) << c.what;
        EXPECT_EQ(processor.curve(), source.curve()) << c.what;
        EXPECT_EQ(names.names, c.announced) << c.what;
        // However many parameters change, applying a plan announces the settings once.
        EXPECT_EQ(settings.settings, 1) << c.what;
    }
    EXPECT_EQ(processor.undoSize(), 0u);
    processor.removeListener(&settings);
    processor.removeListener(&names);
}

TEST_F(PresetFilesTest, ResetLeavesExcludedParametersAndTheLearnedCurve)
{
    // Moves the parameters away from their defaults first; otherwise a reset that does nothing
    // would look right.
    scramble(processor, 5);
    processor.excludeParameterFromPresets(Engine::reverbTimeIndex);
    auto const before = processor.values();
    auto const curve = processor.curve();
    SettingsRecorder settings;
    processor.addListener(&settings);
    processor.resetToDefaultSettings();
    processor.removeListener(&settings);

    for (int i = 0; i < processor.getNumOfParameters(); ++i)
    {
        // The excluded parameter must keep its scrambled value, while the others return to their
        // described defaults.
        float const expected = i == Engine::reverbTimeIndex ? before[static_cast<std::size_t>(i)]
                                                            : processor.getParameterDescription(i).defaultValue;
        EXPECT_FLOAT_EQ(processor.getParameterValue(i), expected) << i;
    }
    EXPECT_EQ(processor.curve(), curve);
    // A plain reset reaches listeners as gestures on parameters, without the notice that whole
    // settings were replaced.
    EXPECT_EQ(settings.settings, 0);
    EXPECT_GT(settings.gestures, 0);

    // A preset load leaves an excluded parameter alone too.
    SettingsTestProcessor source;
    // The preset carries 9 for the excluded parameter, so an unchanged value shows that the load
    // skipped it and not that the preset was silent about it.
    source.setParameterValue(Engine::reverbTimeIndex, 9.0f, nullptr, false);
    ASSERT_TRUE(processor.loadPresetXml(source.createPresetXml({}).get()));
    EXPECT_FLOAT_EQ(processor.getParameterValue(Engine::reverbTimeIndex), before[Engine::reverbTimeIndex]);
}
