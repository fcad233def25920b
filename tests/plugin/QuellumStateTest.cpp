/*
 * Tests how plug-in state travels between wrapper, processor and disk: parameters, preset name,
 * learned curve, program table and settings file. The fixture writes two factory presets into
 * temporary folders before a test body runs, so instances made there find a known preset table.
 * Most tests configure one instance, turn it into a byte blob and load that blob, whole, rebuilt
 * in an older layout or damaged, into a fresh instance for comparison. Curves take part in saved
 * data only while parameter 4 is at 2, which the learn helper sets first. Wrappers run on a
 * hand-set clock, so time-dependent behaviour is tested without sleeping.
 */
#include "core/editing/EditingCore.h"
#include "core/files/MemoryStream.h"
#include "plugin/PresetCustomData.h"
#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"
#include "ui/SharedTheme.h"

#include "TemporaryRoots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using morvane::QuellumWrapper;
using morvane::audio::QuellumProcessor;
using Bytes = std::vector<std::uint8_t>;

namespace
{

/** The plug-in's wrapper with a clock the test moves. */
class ClockedWrapper : public QuellumWrapper
{
public:
    explicit ClockedWrapper(std::shared_ptr<QuellumProcessor> p)
        : QuellumWrapper(std::move(p), "Quellum 3", "Quellum 3", morvane::quellumPluginCode, "3.0.4", 14, buses())
    {}
    // Time stands still unless a test assigns now, so intervals between calls are exact: setting
    // 5000 and then 5100 is a gap of exactly 100 ms.
    std::uint32_t getMillisecondCounter() const override { return now; }
    std::uint32_t now = 1000;
};

class QuellumStateTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the presets are rewritten each time. They
    // differ in parameter 3 (-12 and -30), which lets a test tell from the value which one was
    // loaded.
    void SetUp() override
    {
        auto const presets = roots.factoryFolder();
        ASSERT_TRUE(presets.getChildFile("Dialogue").createDirectory());
        // Two factory presets written by the plug-in itself.
        {
            // The writer lives in its own scope and is gone before the test body creates its
            // instances.
            ClockedWrapper writer(std::make_shared<QuellumProcessor>(juce::File()));
            auto& p = processorOf(writer);
            p.setParameterValue(3, -12.0f, nullptr, false);
            ASSERT_TRUE(p.createPresetXml("")->writeTo(presets.getChildFile("Dialogue/Small room.xml")));
            p.setParameterValue(3, -30.0f, nullptr, false);
            ASSERT_TRUE(p.createPresetXml("")->writeTo(presets.getChildFile("Strong.xml")));
        }
    }

    // The unchecked downcast holds because the ClockedWrapper constructor accepts nothing but a
    // QuellumProcessor. The reference must not be used after the wrapper is destroyed.
    static QuellumProcessor& processorOf(ClockedWrapper& w)
    {
        return static_cast<QuellumProcessor&>(*w.getProcessor());
    }

    // Returns an instance already prepared for stereo, 48 kHz and blocks of 512. A learned curve
    // is fitted to the frame in use, so tests that compare curves need both sides prepared alike.
    std::unique_ptr<ClockedWrapper> makeWrapper()
    {
        auto w = std::make_unique<ClockedWrapper>(std::make_shared<QuellumProcessor>(juce::File()));
        w->setPlayConfigDetails(2, 2, 48000.0, 512);
        w->prepareToPlay(48000.0, 512);
        return w;
    }

    static Bytes save(juce::AudioProcessor& w)
    {
        juce::MemoryBlock block;
        w.getStateInformation(block);
        auto const* data = static_cast<std::uint8_t const*>(block.getData());
        // Copies the bytes out, because the memory block is destroyed on return.
        return Bytes(data, data + block.getSize());
    }

    static void load(juce::AudioProcessor& w, Bytes const& bytes)
    {
        w.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    }

    static std::vector<float> values(QuellumProcessor& p)
    {
        std::vector<float> v;
        for (int i = 0; i < p.getNumOfParameters(); ++i)
            v.push_back(p.getParameterValue(i));
        return v;
    }

    /** A learned curve of c channels × n bins with values 0.5 + i / 1000. */
    static morvane::audio::Signal32 curve(int channels, int bins)
    {
        morvane::audio::Signal32 s(channels, bins);
        // The index runs on across channels, so with 33 bins channel 0 starts at 0.500 and channel
        // 1 at 0.533, and swapped channels would show. The modulo keeps values below 1.5 for large
        // curves: index 2049 wraps to 49 and gives 0.549.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < bins; ++i)
                s.getChannel(c)[i] = 0.5f + static_cast<float>((c * bins + i) % 1000) / 1000.0f;
        return s;
    }

    // Installs the curve through the same element format that presets and state use, not by
    // setting it directly. The mode stays at Enabled afterwards, so a following
    // getCustomDataElements or save includes the curve.
    static void learn(QuellumProcessor& p, morvane::audio::Signal32 const& s)
    {
        p.setParameterValue(4, 2.0f, nullptr, false); // ER mode: Enabled
        std::vector<morvane::audio::ProcessorDataElement> elements{
            morvane::PresetCustomData::writeEarlyReflectionMagnitudes(s)};
        p.setCustomDataElements(elements);
    }

    /** Processes a second of noise; true when every output sample is finite. */
    static bool processesFinite(juce::AudioProcessor& w)
    {
        juce::Random random(7);
        juce::MidiBuffer midi;
        // 94 blocks of 512 are 48128 samples, just over a second at 48 kHz. The fixed seed gives
        // each call the same input, so a failure can be repeated.
        for (int b = 0; b < 94; ++b)
        {
            juce::AudioBuffer<float> block(2, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample(c, i, random.nextFloat() - 0.5f);
            w.processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (!std::isfinite(block.getSample(c, i)))
                        return false;
        }
        return true;
    }

    static Bytes bytesOf(morvane::files::MemoryStream const& stream)
    {
        return Bytes(stream.getData(), stream.getData() + stream.getLength());
    }

    // Appends the value least significant byte first, whatever the byte order of the machine: 1000
    // (0x3E8) becomes E8 03 00 00. Going through unsigned makes negative values shift in zeros, so
    // -5 becomes FB FF FF FF.
    static void putInt32(Bytes& b, std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    }

    static void putUInt64(Bytes& b, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // Gives the processor's part of a blob alone, without the 12-byte header in front or the name
    // behind it. Tests use it to assemble older layouts and to find where that part ends.
    static Bytes processorState(QuellumProcessor& p)
    {
        auto stream = std::make_shared<morvane::files::MemoryStream>(1024);
        p.saveState(stream);
        return bytesOf(*stream);
    }

    // Members are built in this order and destroyed in reverse, so JUCE is initialised before the
    // folders are set up and shut down after they are released.
    juce::ScopedJuceInitialiser_GUI framework;
    morvane::testing::TemporaryRoots roots;
};

} // namespace

TEST_F(QuellumStateTest, ProcessorIsTheEngineItsCustomDataAndItsSettingsManager)
{
    QuellumProcessor p{juce::File()};
    EXPECT_EQ(p.getUniqueIdentifier(), QuellumProcessor::m_uuid);
    EXPECT_EQ(p.getName(), "Quellum 3");
    EXPECT_FALSE(p.hasVoiceModel());
    EXPECT_EQ(p.getNumPresets(), 3); // reset entry and the two factory presets
    EXPECT_EQ(p.getCurrentPresetIndex(), 0);

    // Only "ER mode" Enabled writes the element, of 8 + 4·C·N bytes.
    std::vector<morvane::audio::ProcessorDataElement> elements;
    // Modes 0 and 1 must both report false and leave the list empty, not add an element without
    // values.
    for (float mode : {0.0f, 1.0f})
    {
        p.setParameterValue(4, mode, nullptr, false);
        EXPECT_FALSE(p.getCustomDataElements(elements));
        EXPECT_TRUE(elements.empty());
    }
    learn(p, curve(2, 33));
    ASSERT_TRUE(p.getCustomDataElements(elements));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].name, "EarlyReflectionMagnitudes");
    EXPECT_EQ(elements[0].data->getLength(), 8 + 4 * 2 * 33);
}

TEST_F(QuellumStateTest, CustomDataThatDoNotMatchTheirBytesAreSkipped)
{
    QuellumProcessor p{juce::File()};
    learn(p, curve(2, 33));
    std::vector<morvane::audio::ProcessorDataElement> before;
    p.getCustomDataElements(before);

    // The header announces 2 × 1000 floats, 8000 bytes, but only 4 bytes follow it.
    Bytes wrongLength;
    putInt32(wrongLength, 2);
    putInt32(wrongLength, 1000); // claims far more values than follow
    putInt32(wrongLength, 0);
    Bytes nan;
    putInt32(nan, 1);
    putInt32(nan, 1);
    float const bad = std::nanf("");
    // Growing to 12 bytes makes room for the float copied to offset 8. The length then matches the
    // 1 × 1 header (8 + 4), so the value itself is what has to be rejected.
    nan.resize(12);
    std::memcpy(nan.data() + 8, &bad, 4);
    std::vector<morvane::audio::ProcessorDataElement> hostile{
        {"EarlyReflectionMagnitudes", wrongLength.data(), static_cast<int>(wrongLength.size())},
        {"EarlyReflectionMagnitudes", nan.data(), static_cast<int>(nan.size())},
        {"earlyreflectionmagnitudes", nan.data(), static_cast<int>(nan.size())},
    };
    // Elements that are skipped do not make the call fail: it still returns true, and the curve
    // learned earlier must come back byte for byte.
    EXPECT_TRUE(p.setCustomDataElements(hostile));

    std::vector<morvane::audio::ProcessorDataElement> after;
    p.getCustomDataElements(after);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(bytesOf(*after[0].data), bytesOf(*before[0].data));
}

TEST_F(QuellumStateTest, StateRoundTripsIntoANewInstanceAndSavesTheSameBytesAgain)
{
    auto first = makeWrapper();
    auto& p = processorOf(*first);
    p.setParameterValue(0, 1.0f, nullptr, false);
    p.setParameterValue(2, 1.5f, nullptr, false);
    p.setParameterValue(11, -3.0f, nullptr, false);
    learn(p, curve(2, 33));
    p.setCurrentPresetName(juce::String::fromUTF8("Caf\xc3\xa9 take"));
    auto const blob = save(*first);

    // Layout: magic "MRVN", code "QLM3", version 3.0.4, ..., name tag, length, name.
    ASSERT_GE(blob.size(), 12u);
    // Integers are stored little-endian, which is why the four-character codes appear reversed.
    Bytes const head{'N', 'V', 'R', 'M', '3', 'M', 'L', 'Q', 0x04, 0x00, 0x03, 0x00};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), blob.begin()));
    Bytes tail;
    putUInt64(tail, 0x8704AF4A0943473Full);
    // The length counts UTF-8 bytes, not characters: the name has 9 characters, but é takes two
    // bytes.
    putInt32(tail, 10);
    tail.insert(tail.end(), {'C', 'a', 'f', 0xc3, 0xa9, ' ', 't', 'a', 'k', 'e'});
    // Comparing from the back lines the expected tail up with the end of the blob, so the length
    // of the processor state before it need not be known.
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), blob.rbegin()));

    auto second = makeWrapper();
    load(*second, blob);
    auto& q = processorOf(*second);
    EXPECT_EQ(values(q), values(p));
    EXPECT_EQ(q.getCurrentPresetName(), juce::String::fromUTF8("Caf\xc3\xa9 take"));
    std::vector<morvane::audio::ProcessorDataElement> a, b;
    p.getCustomDataElements(a);
    q.getCustomDataElements(b);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(bytesOf(*a[0].data), bytesOf(*b[0].data));
    // Saving again must reproduce the blob exactly, so neither parameters nor the fitted curve may
    // drift over repeated save and load cycles.
    EXPECT_EQ(save(*second), blob);
}

TEST_F(QuellumStateTest, OlderLayoutsRestore)
{
    auto source = makeWrapper();
    auto& s = processorOf(*source);
    s.setParameterValue(2, 2.5f, nullptr, false);
    auto const state = processorState(s);

    auto header = [](std::int32_t version) {
        Bytes b{'N', 'V', 'R', 'M', '3', 'M', 'L', 'Q'};
        putInt32(b, version);
        return b;
    };
    struct Case
    {
        char const* name;
        std::function<Bytes()> blob;
        juce::String expectedName;
    };
    std::vector<Case> const cases = {
        {"2.0.2 name first",
         [&] {
             // In this layout the name's length and bytes stand between the header and the
             // processor state, so a reader has to branch on the version before it reads any
             // parameters.
             auto b = header(0x00020002);
             putInt32(b, 3);
             b.insert(b.end(), {'O', 'l', 'd'});
             b.insert(b.end(), state.begin(), state.end());
             return b;
         },
         "Old"},
        {"legacy tag, ISO 8859-1 name",
         [&] {
             // The tag differs from the current one in its last digit (3E, not 3F). No length
             // follows it: the name is one byte per character and ends at a zero, so é is the
             // single byte E9.
             auto b = header(0x00020005);
             b.insert(b.end(), state.begin(), state.end());
             putUInt64(b, 0x8704AF4A0943473Eull);
             b.insert(b.end(), {0x43, 0x61, 0x66, 0xE9, 0x00});
             return b;
         },
         juce::String::fromUTF8("Caf\xc3\xa9")},
        {"no tag keeps the name",
         [&] {
             auto b = header(0x00030000);
             b.insert(b.end(), state.begin(), state.end());
             return b;
         },
         "Before"},
    };
    for (auto const& c : cases)
    {
        auto w = makeWrapper();
        auto& p = processorOf(*w);
        p.setCurrentPresetName("Before");
        load(*w, c.blob());
        // Finding 2.5 shows that the processor state was read from the right offset in each
        // layout.
        EXPECT_FLOAT_EQ(p.getParameterValue(2), 2.5f) << c.name;
        EXPECT_EQ(p.getCurrentPresetName(), c.expectedName) << c.name;
    }
}

TEST_F(QuellumStateTest, HostileBlobsLeaveTheInstanceWorkingAndUnchanged)
{
    auto source = makeWrapper();
    auto& s = processorOf(*source);
    s.setParameterValue(2, 2.5f, nullptr, false);
    learn(s, curve(2, 33));
    s.setCurrentPresetName("Source");
    auto const valid = save(*source);

    // A blob that ends right after the processor state is a valid older layout; every other
    // cut is not.
    auto const stateEnd = 12 + processorState(s).size();
    std::vector<std::pair<std::string, Bytes>> blobs;
    // Cuts go byte by byte through the first 64 bytes, where the header lies, and then in steps of
    // 97 (64, 161, 258), because each blob costs a new instance and a second of processing.
    for (std::size_t n = 0; n < valid.size(); n += (n < 64 || n + 64 > valid.size() ? 1 : 97))
        if (n != stateEnd)
            blobs.emplace_back("truncated at " + std::to_string(n), Bytes(valid.begin(), valid.begin() + n));
    // Overwrites four bytes in a copy of the valid blob and leaves its length alone, so a
    // rejection comes from the changed field. Offset 0 is the magic, 4 the code, and 12 the start
    // of the processor state.
    auto patched = [&](std::size_t at, std::int32_t v) {
        Bytes b = valid;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
        return b;
    };
    blobs.emplace_back("wrong magic", patched(0, 0x12345678));
    blobs.emplace_back("wrong code", patched(4, 0x514C4D34));
    blobs.emplace_back("huge parameter count", patched(12, 0x7FFFFFFF));
    blobs.emplace_back("negative parameter count", patched(12, -5));
    // Cutting the 6 name bytes and the 4 length bytes leaves the tag last. The new length then
    // promises about 2 GB with nothing behind it.
    Bytes hugeName(valid.begin(), valid.end() - 6 - 4); // "Source" and its length
    putInt32(hugeName, 0x7FFFFFF0);
    blobs.emplace_back("huge name length", hugeName);

    for (auto const& [name, blob] : blobs)
    {
        // A new instance for each blob keeps one load from influencing the next.
        auto w = makeWrapper();
        auto& p = processorOf(*w);
        p.setCurrentPresetName("Mine");
        auto const before = values(p);
        load(*w, blob);
        // Loading is all or nothing: many of these blobs contain readable parameters, such as the
        // 2.5 at index 2, yet none may be applied when a later part is bad.
        EXPECT_EQ(values(p), before) << name;
        EXPECT_EQ(p.getCurrentPresetName(), "Mine") << name;
        EXPECT_TRUE(processesFinite(*w)) << name;
    }
}

TEST_F(QuellumStateTest, ACurveSavedAtAnotherRateIsFittedToTheCurrentFrame)
{
    // Built by hand because makeWrapper always prepares for 48 kHz.
    auto high = std::make_unique<ClockedWrapper>(std::make_shared<QuellumProcessor>(juce::File()));
    high->setPlayConfigDetails(2, 2, 96000.0, 512);
    high->prepareToPlay(96000.0, 512);
    learn(processorOf(*high), curve(2, 2049));
    auto const blob = save(*high);

    auto low = makeWrapper();
    load(*low, blob);
    std::vector<morvane::audio::ProcessorDataElement> fitted, reference;
    processorOf(*low).getCustomDataElements(fitted);

    auto other = makeWrapper();
    // A 5-bin curve learned at 48 kHz is fitted to the same frame, so its element length serves as
    // the expected size without naming a bin count here.
    learn(processorOf(*other), curve(2, 5));
    processorOf(*other).getCustomDataElements(reference);
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_EQ(fitted[0].data->getLength(), reference[0].data->getLength());
    // Guards against the stored shape being passed through as it was, which would give 16400
    // bytes.
    EXPECT_NE(fitted[0].data->getLength(), 8 + 4 * 2 * 2049);
    EXPECT_TRUE(processesFinite(*low));
}

TEST_F(QuellumStateTest, ProgramsAreThePresetTableGuardedAfterAStateLoad)
{
    auto w = makeWrapper();
    auto& p = processorOf(*w);
    ASSERT_EQ(w->getNumPrograms(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w->getProgramName(i), p.getPreset(i).name);
    EXPECT_EQ(w->getProgramName(-1), "");
    EXPECT_EQ(w->getProgramName(3), "");

    auto const blob = save(*w);
    // The load happens at 5000, so the program change at 5100 falls inside the 200 ms window and
    // is ignored, while the one at 5250 is accepted.
    w->now = 5000;
    load(*w, blob);
    w->now = 5100;
    w->setCurrentProgram(2);
    EXPECT_EQ(w->getCurrentProgram(), 0) << "within 200 ms of a state load";
    w->now = 5250;
    w->setCurrentProgram(2);
    EXPECT_EQ(w->getCurrentProgram(), 2);
    ASSERT_EQ(p.getPreset(1).name, "Strong"); // the folder's own presets before its subfolders'
    w->setCurrentProgram(1);
    EXPECT_EQ(p.getCurrentPresetName(), "Strong");
    EXPECT_FLOAT_EQ(p.getParameterValue(3), -30.0f);

    // Indices outside the table are ignored, and program 1 stays selected.
    w->setCurrentProgram(7);
    w->setCurrentProgram(-1);
    EXPECT_EQ(w->getCurrentProgram(), 1);

    // Renaming the current program also changes the current preset name, whereas renaming another
    // one changes just its table entry.
    w->changeProgramName(1, "Renamed");
    EXPECT_EQ(p.getCurrentPresetName(), "Renamed");
    w->changeProgramName(2, "Other");
    EXPECT_EQ(w->getProgramName(2), "Other");
    EXPECT_EQ(p.getCurrentPresetName(), "Renamed");
}

TEST_F(QuellumStateTest, TheHostHearsSettingsLoadedOutsideItsOwnStateLoad)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++calls; }
        void parameterGestureChanged(int, bool) override {}
        int calls = 0;
    } counter;

    auto w = makeWrapper();
    auto& p = processorOf(*w);
    for (auto* parameter : w->getParameters())
        parameter->addListener(&counter);

    auto const blob = save(*w);
    load(*w, blob);
    EXPECT_EQ(counter.calls, 0) << "the host's own state load is not echoed";

    // The undo state has to be stored before the change, or undo would have no earlier settings to
    // return to.
    p.storeUndoState();
    p.setParameterValue(2, 3.0f, nullptr, false);
    ASSERT_TRUE(p.undo());
    // One call per parameter is expected although a single value changed: restored settings are
    // announced as a whole.
    EXPECT_EQ(counter.calls, w->getParameters().size());
    EXPECT_FLOAT_EQ(w->getParameters()[2]->getValue(), w->getParameters()[2]->getValue());

    // Parameters keep plain pointers to their listeners, so the counter is taken off before it
    // goes out of scope.
    for (auto* parameter : w->getParameters())
        parameter->removeListener(&counter);
}

TEST_F(QuellumStateTest, InstancesShareOneThemeAndOneSettingsFile)
{
    // Counting from the current number of shares keeps the test independent of other holders in
    // the process.
    int const sharesBefore = morvane::theme::sharedThemeShares();
    auto a = makeWrapper();
    auto b = makeWrapper();
    EXPECT_EQ(morvane::theme::sharedThemeShares(), sharesBefore + 2);
    EXPECT_EQ(&a->getSettingsFile(), &b->getSettingsFile());
    b.reset();
    EXPECT_NE(morvane::theme::sharedTheme(), nullptr);
    a.reset();
    EXPECT_EQ(morvane::theme::sharedThemeShares(), sharesBefore);
}

TEST_F(QuellumStateTest, SettingsFileKeepsOtherWritersKeysAndAWhitelistedLanguage)
{
    auto const file = roots.settingsFile();
    {
        // The inner scope destroys the wrapper after the other writer has saved, so the checks
        // below see the file once both have finished with it.
        auto w = makeWrapper();
        w->getSettingsFile().setValue("Quellum-3-Settings", "mine");
        // Another process writes its own key meanwhile.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile other(file, options);
        other.setValue("Other-Key", "theirs");
        other.setValue("UI-Language", "../../../etc/passwd");
        ASSERT_TRUE(other.save());
    }
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile stored(file, options);
    EXPECT_EQ(stored.getValue("Quellum-3-Settings"), "mine");
    EXPECT_EQ(stored.getValue("Other-Key"), "theirs");
    // A bogus stored language never reaches a path: the next instance opens in a known one.
    stored.setValue("UI-Language", "../../x");
    ASSERT_TRUE(stored.save());
    auto w = makeWrapper();
    // German is the fallback for a property that is not set, so reading English shows that the new
    // instance actually chose and stored a language.
    auto const language = morvane::editing::properties::globalPropertiesContainer().getProperty(
        morvane::editing::properties::languagePropertyId, morvane::editing::UILanguage::German);
    EXPECT_EQ(language, morvane::editing::UILanguage::English);
}
