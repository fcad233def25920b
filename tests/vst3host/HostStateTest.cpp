// Host states handed to the built module as hosts hand them: the component state straight to
// IComponent::setState (its legacy chunk layers included), and the host's own state file
// through the framework's hosting. A refused state fails setState and changes nothing.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include "vst3/Vst3Interfaces.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace quellum::testing;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Marks the end of the value pairs and the start of the element list. It is written as 8
// little-endian bytes, like the two name tags below.
constexpr std::uint64_t customDataTag = 0x96a005eb045dd0afull;
// The two name tags differ just in their lowest byte, 0x3F against 0x3E, which little-endian order
// puts first. This one precedes a counted UTF-8 name, the legacy one a zero-terminated ISO 8859-1
// name.
constexpr std::uint64_t nameTag = 0x8704AF4A0943473Full;
constexpr std::uint64_t legacyNameTag = 0x8704AF4A0943473Eull;
constexpr std::uint32_t pluginId = 0x514C4D33u; // QLM3
// Sizes of the two headers in front of a chunk. Together they put the plug-in blob at offset 176,
// and the bank's chunk size field is the last four bytes before it.
constexpr std::size_t vstWBytes = 16;
constexpr std::size_t bankBytes = 160;
// The array holds a terminating zero that the trailer does not, so lengths are taken with strlen
// (15) and not sizeof (16).
constexpr char privateMagic[] = "JUCEPrivateData";
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Appends the low n bytes of v, lowest first: 0x00030004 with n = 4 gives 04 00 03 00. n may be at
// most 8, the width of v. The blob, the trailer and the preset's chunk list use this order, while
// the legacy headers are big-endian.
void putLE(Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putBE(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes in place, so the size and all later offsets stay as they were. The caller
// must keep at + 4 within the buffer, as nothing is checked here.
void setBE(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

void setLE64(Bytes& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies the bit pattern instead of converting the number, so NaN and the infinities reach the
// blob unchanged. -6.0f is 0xC0C00000 and is stored as 00 00 C0 C0.
void putFloat(Bytes& b, float v)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    putLE(b, bits, 4);
}

// The length counts bytes, not characters, and no terminator follows: "Old" becomes 03 00 00 00 4F
// 6C 64.
void putString(Bytes& b, std::string const& s)
{
    putLE(b, s.size(), 4);
    b.insert(b.end(), s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/** A plug-in blob made of its parts (see the blob layout): header, pairs, custom section,
    then the name section as given. */
struct Blob
{
    std::uint32_t code = pluginId;
    // Must equal the version the module writes, or the layout check in HostState::SetUp fails.
    std::uint32_t version = 0x00030004;
    // Pairs of parameter index and value in file order. Nothing here checks or sorts them, so a
    // test can put in an index or a value that no host would send.
    std::vector<std::pair<std::int32_t, float>> values;
    std::vector<std::pair<std::string, Bytes>> elements;
    Bytes nameSection;

    // The pairs and the custom section without header or name. It is separate from bytes() because
    // the 2.0.2 layout puts the name between the header and this part.
    Bytes state() const
    {
        Bytes b;
        putLE(b, values.size(), 4);
        for (auto const& [index, value] : values)
        {
            putLE(b, static_cast<std::uint32_t>(index), 4);
            putFloat(b, value);
        }
        putLE(b, customDataTag, 8);
        putLE(b, elements.size(), 4);
        for (auto const& [name, data] : elements)
        {
            putString(b, name);
            putLE(b, data.size(), 4);
            b.insert(b.end(), data.begin(), data.end());
        }
        return b;
    }

    // The current layout: 12 bytes of header, the pair count at offset 12, the pairs from offset
    // 16, the custom section, then the name. With an empty nameSection the blob simply ends after
    // the elements.
    Bytes bytes() const
    {
        Bytes b;
        putLE(b, 0x4D52564Eu, 4);
        putLE(b, code, 4);
        putLE(b, version, 4);
        return concat({b, state(), nameSection});
    }
};

Bytes utf8Name(std::string const& name)
{
    Bytes b;
    putLE(b, nameTag, 8);
    putString(b, name);
    return b;
}

// An element's data: two 32-bit counts, then channels * bins floats of 0.5, with the middle one
// replaced by value. extraBytes makes the length disagree with the counts: curve(2, 8, 0.5f, 4) is
// 8 + 64 + 4 = 76 bytes, and a negative number cuts the end off.
Bytes curve(std::int32_t channels, std::int32_t bins, float value = 0.5f, long long extraBytes = 0)
{
    Bytes b;
    putLE(b, static_cast<std::uint32_t>(channels), 4);
    putLE(b, static_cast<std::uint32_t>(bins), 4);
    // Multiplied in 64 bits so that large counts don't overflow. A negative product runs the loop
    // zero times, so curve(-1, 4) is just its two counts.
    auto const count = static_cast<long long>(channels) * bins;
    for (long long i = 0; i < count; ++i)
        putFloat(b, i == count / 2 ? value : 0.5f);
    b.resize(static_cast<std::size_t>(static_cast<long long>(b.size()) + extraBytes), 0);
    return b;
}

/** The framework's private trailer as it writes one: 8 zero bytes, a value tree, its size and
    the magic. */
Bytes privateTrailer(Bytes const& tree)
{
    // The size and the magic come last, so a reader finds this trailer from the end of the chunk.
    // Around the tree it adds 8 + 8 + 15 = 31 bytes.
    Bytes b;
    putLE(b, 0, 8);
    for (auto const byte : tree)
        b.push_back(byte);
    putLE(b, tree.size(), 8);
    b.insert(b.end(), privateMagic, privateMagic + std::strlen(privateMagic));
    return b;
}

/** A value tree "JUCEPrivateData" { Bypass = false }, as the framework writes it. */
Bytes bypassTree()
{
    Bytes b;
    for (char c : std::string("JUCEPrivateData"))
        b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
    // Counts in this format start with the number of bytes that follow: {1, 1} is a one-byte count
    // of 1, and a lone 0 is zero. The finished tree is 16 + 2 + 7 + 3 + 1 = 29 bytes, and the
    // refusal test edits it by these offsets.
    b.insert(b.end(), {1, 1}); // one property
    for (char c : std::string("Bypass"))
        b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
    b.insert(b.end(), {1, 1, 3}); // a one-byte value: false
    b.push_back(0);               // no children
    return b;
}

/** The legacy layers the module writes around a chunk: "VstW" header and "CcnK" bank. */
Bytes wrapped(Bytes const& chunk)
{
    Bytes b{'V', 's', 't', 'W'};
    // The length of the rest of this header, two 32-bit words. The refusal test replaces it with
    // values that lead beyond the data or to a wrong start of the bank.
    putBE(b, 8);
    putBE(b, 1);
    putBE(b, 0);
    b.insert(b.end(), {'C', 'c', 'n', 'K'});
    // The bank's size field leaves out its own four bytes and the magic before it. A chunk of 1000
    // bytes gives 160 - 8 + 1000 = 1152.
    putBE(b, static_cast<std::uint32_t>(bankBytes - 8 + chunk.size()));
    b.insert(b.end(), {'F', 'B', 'C', 'h'});
    putBE(b, 2);
    putBE(b, pluginId);
    putBE(b, 0x30004);
    // Zero-fills from offset 40 up to 172, so that the chunk size lands in the header's last four
    // bytes and the chunk starts at 176.
    b.resize(vstWBytes + bankBytes - 4, 0);
    putBE(b, static_cast<std::uint32_t>(chunk.size()));
    return concat({b, chunk});
}

// Gets the component through JUCE's extension visitor, which is called before getExtensions
// returns. The instance must be a hosted VST3, since no other visit sets the pointer. No reference
// is added, so the result must not be used after the instance is gone.
Steinberg::Vst::IComponent& componentOf(juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(VST3Client const& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return *static_cast<Steinberg::Vst::IComponent*>(visitor.component);
}

Bytes componentState(juce::AudioPluginInstance& plugin)
{
    // The stream is reference-counted and starts with one reference, ours. release() gives it up,
    // so the bytes are copied out first.
    auto* stream = new Steinberg::MemoryStream();
    EXPECT_EQ(componentOf(plugin).getState(stream), Steinberg::kResultOk);
    Bytes bytes(stream->getData(), stream->getData() + stream->getSize());
    stream->release();
    return bytes;
}

// Returns the module's own verdict, which the framework's setStateInformation has no way to pass
// on. The refusal checks depend on it.
Steinberg::tresult setComponentState(juce::AudioPluginInstance& plugin, Bytes const& bytes)
{
    auto* stream = new Steinberg::MemoryStream();
    Steinberg::int32 written = 0;
    // An empty state is handed over as a stream with nothing written to it.
    if (!bytes.empty())
        stream->write(const_cast<std::uint8_t*>(bytes.data()), static_cast<Steinberg::int32>(bytes.size()), &written);
    auto const result = componentOf(plugin).setState(stream);
    stream->release();
    return result;
}

/** The plug-in blob of a state the module wrote (between the bank and the trailer). */
Bytes pluginPart(Bytes const& state)
{
    // 15 bytes of magic, 16 for the zeros and the size, and 29 of tree: 60 bytes cut from the end.
    // This holds while the module's private tree is as long as bypassTree(). SetUp would notice a
    // difference when it compares the blob.
    auto const trailer = std::strlen(privateMagic) + 16 + bypassTree().size();
    return Bytes(state.begin() + static_cast<long>(vstWBytes + bankBytes), state.end() - static_cast<long>(trailer));
}

// Gives each test a fresh instance with one changed parameter, the state it saved, and that
// state's blob taken apart into base. Tests alter base or the saved bytes by one detail and wrap
// the result again, so that a refusal can be traced to that detail.
class HostState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin(pluginBundlePath());
        ASSERT_NE(plugin, nullptr);
        setPlainValue(*plugin, 11, -6.0f); // Output dry level: a state unlike the defaults
        saved = componentState(*plugin);
        // The headers and the blob's first 12 bytes must be there before the pair count behind
        // them is read.
        ASSERT_GT(saved.size(), vstWBytes + bankBytes + 12);
        // The saved values, to build blobs of other layouts from.
        auto const part = pluginPart(saved);
        std::int32_t count = 0;
        // A plain memcpy fits because the blob is little-endian, like the machines this runs on.
        std::memcpy(&count, part.data() + 12, 4);
        for (std::int32_t i = 0; i < count; ++i)
        {
            // Each pair takes 8 bytes, the index before the value: pair 11 has its index at 16 +
            // 88 = 104 and its value at 108.
            std::int32_t index = 0;
            float value = 0.0f;
            std::memcpy(&index, part.data() + 16 + 8 * i, 4);
            std::memcpy(&value, part.data() + 20 + 8 * i, 4);
            values.emplace_back(index, value);
        }
        base.values = values;
        base.nameSection = utf8Name("Reset"); // the preset a new instance starts from
        // Rebuilding the module's bytes exactly shows that Blob describes the real layout, and
        // also that this state has no custom elements. Without that, a refusal in the tests could
        // come from a badly built blob instead of the intended defect.
        ASSERT_EQ(base.bytes(), part) << "the blob layout this test builds on";
    }

    void TearDown() override
    {
        // The framework's controller answers a host state with a restart request that the
        // hosting delivers later; it must arrive while the instance still exists.
        pumpMessagesUntil([] { return false; }, 100);
        plugin.reset();
    }

    /** A blob in the module's own wrapping. */
    Bytes component(Blob const& blob) const { return wrapped(concat({blob.bytes(), privateTrailer(bypassTree())})); }

    /** The blob with one value replaced. */
    Blob withValue(std::size_t pair, std::int32_t index, float value) const
    {
        // pair is the position in the list and index the number written there. Keeping
        // values[pair].first as the index changes just the value. base itself stays untouched, and
        // pair must be below values.size().
        auto blob = base;
        blob.values[pair] = {index, value};
        return blob;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    // The whole component state as the module wrote it, with both headers and the trailer.
    Bytes saved;
    std::vector<std::pair<std::int32_t, float>> values;
    Blob base;
};

// Each case spoils one detail of a state that otherwise loads, and must give kResultFalse with the
// saved state identical byte for byte. All cases share one instance and one reference state, so a
// change that slips through also fails the cases after it.
TEST_F(HostState, StatesThatDoNotAddUpAreRefusedAndChangeNothing)
{
    auto const chunkEnd = saved.size();
    auto const privateSizeAt = chunkEnd - std::strlen(privateMagic) - 8;
    auto const edited = [&](auto&& edit) {
        auto bytes = saved;
        edit(bytes);
        return bytes;
    };
    // The trailer's fixed parts take 31 bytes, so a private tree can be at most chunkSize - 31
    // long. The case "private size one beyond" therefore writes chunkSize - 30.
    auto const chunkSize = static_cast<std::uint32_t>(saved.size() - vstWBytes - bankBytes);
    auto const oddTree = [&](Bytes tree) { return wrapped(concat({base.bytes(), privateTrailer(tree)})); };
    // The tree: type (16 bytes), property count {1, 1}, "Bypass" (7), value {1, 1, 3}, children {0}.
    Bytes hugeProperties = bypassTree();
    // The count {1, 1} becomes {4, ff, ff, ff, 01}: the old count byte now serves as the top byte
    // of a little-endian 0x01ffffff, while the tree still holds one property.
    hugeProperties[16] = 4; // a 4-byte property count follows: 0x01ffffff
    hugeProperties.insert(hugeProperties.begin() + 17, {0xff, 0xff, 0xff});
    Bytes arrayValue = bypassTree();
    // Byte 25 gives the width of the value's length, byte 26 the length and byte 27 the type
    // marker. The value ends up as {1, 2, 7, 0}, an array of no elements, followed by the
    // unchanged child count.
    arrayValue[26] = 2; // two bytes: an array marker and its element count
    arrayValue[27] = 7;
    arrayValue.insert(arrayValue.begin() + 28, 0);
    // In version 2.0.2 the name follows the header directly, without a tag, so the caller passes
    // it already encoded.
    auto oldLayout = [&](Bytes name, Blob blob) {
        blob.version = 0x00020002;
        Bytes header;
        putLE(header, 0x4D52564Eu, 4);
        putLE(header, pluginId, 4);
        putLE(header, blob.version, 4);
        return wrapped(concat({header, name, blob.state(), privateTrailer(bypassTree())}));
    };
    // These names announce 1000 bytes and supply none. What follows them in the chunk is far
    // shorter than that or belongs to the trailer.
    Bytes longName;
    putLE(longName, nameTag, 8);
    putLE(longName, 1000, 4);
    Bytes oldLongName;
    putLE(oldLongName, 1000, 4);
    Bytes oldName;
    putString(oldName, "Old");

    auto withCurve = [&](Bytes data) {
        auto blob = base;
        blob.elements = {{"EarlyReflectionMagnitudes", std::move(data)}};
        return component(blob);
    };
    // Patches the pair count at offset 176 + 12 = 188 of a finished state. The pairs and all outer
    // sizes stay right, so the count alone is wrong.
    auto withCount = [&](std::uint32_t count) {
        auto bytes = component(base);
        auto const at = vstWBytes + bankBytes + 12;
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
        return bytes;
    };
    auto otherCode = base;
    // wrapped() still writes pluginId into the bank, so this case gets past the bank's check and
    // tests the code in the blob itself.
    otherCode.code = 0x514C4D34u;

    std::vector<std::pair<std::string, Bytes>> const cases = {
        // The legacy chunk layers.
        {"VstW length 0x7ffffff0", edited([](Bytes& b) { setBE(b, 4, 0x7ffffff0u); })},
        {"VstW length negative", edited([](Bytes& b) { setBE(b, 4, 0xfffffff0u); })},
        {"VstW length misaligned", edited([](Bytes& b) { setBE(b, 4, 9); })},
        {"bank chunk size negative", edited([](Bytes& b) { setBE(b, vstWBytes + 156, 0xffffff00u); })},
        {"bank chunk size one beyond", edited([&](Bytes& b) { setBE(b, vstWBytes + 156, chunkSize + 1); })},
        {"bank chunk size 0x7fffffff", edited([](Bytes& b) { setBE(b, vstWBytes + 156, 0x7fffffffu); })},
        {"bank magic", edited([](Bytes& b) { b[vstWBytes] = 'X'; })},
        {"bank kind", edited([](Bytes& b) { std::memcpy(b.data() + vstWBytes + 8, "FxBk", 4); })},
        {"bank version 3", edited([](Bytes& b) { setBE(b, vstWBytes + 12, 3); })},
        {"bank of another plug-in", edited([](Bytes& b) { setBE(b, vstWBytes + 16, 0x41424344u); })},
        {"cut inside the bank", Bytes(saved.begin(), saved.begin() + 100)},
        {"cut inside the blob", Bytes(saved.begin(), saved.begin() + static_cast<long>(vstWBytes + bankBytes + 40))},
        {"private size 0x7fffff00", edited([&](Bytes& b) { setLE64(b, privateSizeAt, 0x7fffff00u); })},
        {"private size one beyond", edited([&](Bytes& b) { setLE64(b, privateSizeAt, chunkSize - 30); })},
        {"private size 2^64 - 1", edited([&](Bytes& b) { setLE64(b, privateSizeAt, ~0ull); })},
        {"private tree with 2^25 properties", oddTree(hugeProperties)},
        {"private tree with an array", oddTree(arrayValue)},
        // The plug-in's blob, well wrapped.
        {"NaN value", component(withValue(2, values[2].first, notANumber))},
        {"infinite value", component(withValue(3, values[3].first, infinity))},
        {"negative infinity", component(withValue(0, values[0].first, -infinity))},
        {"index 0x7fffffff", component(withValue(4, 0x7fffffff, 1.0f))},
        {"index -5", component(withValue(4, -5, 1.0f))},
        {"index one beyond the list", component(withValue(4, static_cast<std::int32_t>(values.size()), 1.0f))},
        {"pair count 0x7fffffff", withCount(0x7fffffffu)},
        {"pair count negative", withCount(0xfffffffbu)},
        {"curve of 15 channels", withCurve(curve(15, 4))},
        {"curve of 65538 bins", withCurve(curve(1, 65538))},
        {"curve length mismatch", withCurve(curve(2, 8, 0.5f, 4))},
        {"curve with NaN", withCurve(curve(2, 8, notANumber))},
        {"curve with infinity", withCurve(curve(2, 8, infinity))},
        {"name length beyond the blob", component([&] { auto b = base; b.nameSection = longName; return b; }())},
        {"partial name tag", component([&] { auto b = base; b.nameSection = Bytes(4, 0x3f); return b; }())},
        {"another plug-in code", component(otherCode)},
        {"2.0.2 name beyond the blob", oldLayout(oldLongName, base)},
        {"2.0.2 with a NaN value", oldLayout(oldName, withValue(1, values[1].first, notANumber))},
        {"empty", Bytes{}},
    };

    auto const before = componentState(*plugin);
    for (auto const& [what, bytes] : cases)
    {
        EXPECT_EQ(setComponentState(*plugin, bytes), Steinberg::kResultFalse) << what;
        EXPECT_EQ(componentState(*plugin), before) << what;
    }
}

// The cases run one after another on the same instance. Each compares the blob the module saves
// afterwards with expected, so older layouts must come back in the current layout and with the
// current version.
TEST_F(HostState, EveryLayoutHostsAndOlderVersionsSavedStillLoads)
{
    auto const changed = [&](float value) { return withValue(11, values[11].first, value); };
    auto named = [](Blob blob, Bytes nameSection) {
        blob.nameSection = std::move(nameSection);
        return blob;
    };
    auto const plain = concat({changed(-3.0f).bytes(), privateTrailer(bypassTree())});
    // A whole preset file whose chunk list holds the component state.
    auto const inner = wrapped(plain);
    // Drops the first 16 bytes, so the state begins with the bank's "CcnK".
    Bytes const bankOnly(inner.begin() + static_cast<long>(vstWBytes), inner.end());
    Bytes preset{'V', 'S', 'T', '3'};
    preset.resize(48, 0);
    // The chunk list follows the 48-byte file header and the state. Its offset goes into the
    // header at byte 40, with the upper four bytes left zero. The list has one entry: "Comp", the
    // offset 48 and the state's size.
    auto const listAt = preset.size() + inner.size();
    for (int i = 0; i < 4; ++i)
        preset[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(listAt >> (8 * i));
    preset.insert(preset.end(), inner.begin(), inner.end());
    preset.insert(preset.end(), {'L', 'i', 's', 't'});
    putLE(preset, 1, 4);
    preset.insert(preset.end(), {'C', 'o', 'm', 'p'});
    putLE(preset, 48, 8);
    putLE(preset, inner.size(), 8);

    Bytes legacyName;
    putLE(legacyName, legacyNameTag, 8);
    // A legacy name has no length but ends with a zero. 0xE9 is the é of ISO 8859-1 and takes two
    // bytes in UTF-8, so the name saved again counts 5 bytes instead of 4.
    legacyName.insert(legacyName.end(), {0x43, 0x61, 0x66, 0xE9, 0x00});
    Bytes oldName;
    putString(oldName, "Old");
    auto oldLayout = [&](Blob blob) {
        Bytes header;
        putLE(header, 0x4D52564Eu, 4);
        putLE(header, pluginId, 4);
        putLE(header, 0x00020002, 4);
        return wrapped(concat({header, oldName, blob.state(), privateTrailer(bypassTree())}));
    };
    auto laterVersion = changed(-4.0f);
    laterVersion.version = 0x00020003;
    auto withCurve = changed(-5.0f);
    // The expected blob for this case has an empty element list: both elements are accepted on
    // loading, and neither is written back to the component state.
    withCurve.elements = {{"EarlyReflectionMagnitudes", curve(2, 8)}, {"Unknown", Bytes{1, 2, 3}}};

    struct Case
    {
        std::string what;
        Bytes state;
        Blob expected; // the plug-in blob the module saves afterwards
    };
    std::vector<Case> const cases = {
        {"the module's own state", saved, base},
        {"no name", component(named(changed(-7.0f), {})), changed(-7.0f)},
        {"a plain blob", plain, changed(-3.0f)},
        {"a plain blob of an older framework (no trailer)", changed(-2.0f).bytes(), changed(-2.0f)},
        {"a bank without the VstW header", bankOnly, changed(-3.0f)},
        {"a whole preset file", preset, changed(-3.0f)},
        {"a name in ISO 8859-1", component(named(changed(-1.0f), legacyName)), named(changed(-1.0f), utf8Name("Café"))},
        {"version 2.0.2, name first", oldLayout(changed(-8.0f)), named(changed(-8.0f), utf8Name("Old"))},
        {"version 2.0.3, name last", component(laterVersion), changed(-4.0f)},
        {"a curve and a foreign element", component(withCurve), changed(-5.0f)},
    };
    for (auto const& [what, state, expected] : cases)
    {
        ASSERT_EQ(setComponentState(*plugin, state), Steinberg::kResultTrue) << what;
        auto const after = componentState(*plugin);
        EXPECT_EQ(pluginPart(after), expected.bytes()) << what;
        // Loaded again, the saved state is a fixed point.
        ASSERT_EQ(setComponentState(*plugin, after), Steinberg::kResultTrue) << what;
        EXPECT_EQ(componentState(*plugin), after) << what;
    }
}

/** The host's state file as the framework's hosting writes it: its binary XML form with
    the component state in base64. */
juce::MemoryBlock hostStateFile(Bytes const& component)
{
    juce::XmlElement state("VST3PluginState");
    juce::MemoryBlock bytes(component.data(), component.size());
    // This is JUCE's own text form of a memory block, the byte count and a dot before the encoded
    // data, and not standard base64.
    state.createNewChildElement("IComponent")->addTextElement(bytes.toBase64Encoding());
    juce::MemoryBlock file;
    juce::AudioProcessor::copyXmlToBinary(state, file);
    return file;
}

TEST_F(HostState, ReportedStateFilesChangeNothing)
{
    // The reports' files, whole, as a host restores them.
    char const* const files[] = {
        "VkMyIXYAAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/PiA8VlNUM1BsdWdpblN0YXRlPjxJQ29tcG9uZW50PjEy"
        "LlZNR2NXODIrK0NPLi4uUC48L0lDb21wb25lbnQ+PC9WU1QzUGx1Z2luU3RhdGU+",
        "VkMyIYUAAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/PiA8VlNUM1BsdWdpblN0YXRlPjxJQ29tcG9uZW50PjIz"
        "Li43KysrQS4uLi5mUlVNVFFQSVdaMUVGY2tRVFh6RUY8L0lDb21wb25lbnQ+PC9WU1QzUGx1Z2luU3RhdGU+",
    };
    auto const before = componentState(*plugin);
    for (auto const* text : files)
    {
        juce::MemoryOutputStream file;
        ASSERT_TRUE(juce::Base64::convertFromBase64(file, text));
        // This call returns nothing, so the only sign of a refusal is that the component state is
        // the same as before.
        plugin->setStateInformation(file.getData(), static_cast<int>(file.getDataSize()));
        EXPECT_EQ(componentState(*plugin), before) << text;
    }
}

/** Applies a hostile state and checks the outcome: refused, the state is as before; taken,
    the saved state loads again to itself. */
struct HostileRun
{
    // The instance is borrowed and keeps each state it accepts, so the next input is judged
    // against whatever was loaded last and not against the fixture's saved state.
    juce::AudioPluginInstance& plugin;
    int refused = 0;
    int taken = 0;

    void component(Bytes const& state, std::string const& what)
    {
        auto const before = componentState(plugin);
        if (setComponentState(plugin, state) != Steinberg::kResultTrue)
        {
            ++refused;
            EXPECT_EQ(componentState(plugin), before) << what;
            return;
        }
        ++taken;
        fixedPoint(what);
    }

    void file(juce::MemoryBlock const& data, std::string const& what)
    {
        auto const before = componentState(plugin);
        plugin.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
        // Without a result to ask for, an unchanged state counts as refused. A file that loads but
        // holds exactly the current state is counted here as well.
        if (componentState(plugin) == before)
        {
            ++refused;
            return;
        }
        ++taken;
        fixedPoint(what);
    }

    // Saves, loads that and saves again: both saves must be identical. This catches a state that
    // was accepted but left the module with something it can't write or read back.
    void fixedPoint(std::string const& what)
    {
        auto const after = componentState(plugin);
        EXPECT_EQ(setComponentState(plugin, after), Steinberg::kResultTrue) << what;
        EXPECT_EQ(componentState(plugin), after) << what;
    }
};

// No input here has a prescribed verdict. Either outcome passes if HostileRun's conditions hold,
// which allows for flips that hit a harmless byte and values that the module may accept.
TEST_F(HostState, HostileStatesNeverCrashAndLoadWholeOrNotAtAll)
{
    HostileRun run{*plugin};
    auto const flipped = [](auto bytes, std::size_t position, int i) {
        // Flips a single bit of the copy, cycling through the eight: i = 10 flips bit 2, that is
        // 0x04.
        bytes[position] = static_cast<std::uint8_t>(bytes[position] ^ (1u << (i % 8)));
        return bytes;
    };

    // Truncations of the component state.
    int truncations = 0;
    // Lengths 1, 11, 21 and so on, always short of the whole. The empty state is among the refusal
    // cases.
    for (std::size_t length = 1; length < saved.size(); length += 10, ++truncations)
        run.component(Bytes(saved.begin(), saved.begin() + static_cast<long>(length)), "cut at " + std::to_string(length));

    // One byte flipped at 300 positions of the host's state file and of the component state.
    auto const file = hostStateFile(saved);
    Bytes fileBytes(static_cast<std::uint8_t const*>(file.getData()),
                    static_cast<std::uint8_t const*>(file.getData()) + file.getSize());
    for (int i = 0; i < 300; ++i)
    {
        // Multiplying before dividing spreads the positions evenly over any size and keeps the
        // last below the end: with 1200 bytes, i = 299 gives 1196.
        auto const position = static_cast<std::size_t>(i) * fileBytes.size() / 300;
        auto const bytes = flipped(fileBytes, position, i);
        run.file(juce::MemoryBlock(bytes.data(), bytes.size()), "file flip at " + std::to_string(position));
    }
    for (int i = 0; i < 300; ++i)
    {
        auto const position = static_cast<std::size_t>(i) * saved.size() / 300;
        run.component(flipped(saved, position, i), "component flip at " + std::to_string(position));
    }

    // Huge counts and lengths at each counted field of the blob, well wrapped.
    int specials = 0;
    auto const blob = base.bytes();
    // The pairs start at 16 with 8 bytes each. The 8-byte custom tag follows them, so the element
    // count is at pairsEnd + 8.
    auto const pairsEnd = 16 + 8 * values.size();
    for (std::size_t const at : {std::size_t{12}, pairsEnd + 8, blob.size() - 4})
        for (std::uint32_t const count : {0x7fffffffu, 0x80000000u, 0xffffffffu, 0x10000000u})
        {
            // The counts are the largest and the smallest signed 32-bit number, -1, and
            // 0x10000000, which times 8 bytes a pair is 2^31 and no longer fits a signed 32-bit
            // size. They are set before wrapping, so the outer sizes agree with the blob.
            auto bytes = blob;
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
            run.component(wrapped(concat({bytes, privateTrailer(bypassTree())})), "count at " + std::to_string(at));
            ++specials;
        }
    // Values that are not numbers, infinite or far beyond every range, at several indices.
    for (float const value : {notANumber, infinity, -infinity, 1e30f, -1e30f})
        for (std::size_t const pair : {std::size_t{0}, std::size_t{5}, values.size() - 1})
        {
            run.component(component(withValue(pair, values[pair].first, value)), "value " + std::to_string(value));
            ++specials;
        }
    // Oversized and malformed curves.
    for (auto const& data : {curve(14, 65538), curve(15, 1), curve(-1, 4), curve(2, -8), curve(1, 8, 0.5f, -4),
                             curve(1, 8, 1e30f), curve(1, 8, 0.5f, 1 << 20), curve(14, 65537), curve(0, 0)})
    {
        // The sizes range from the 8 bytes of curve(0, 0) to the 3,670,136 of curve(14, 65538),
        // whose counts and length agree.
        auto b = base;
        b.elements = {{"EarlyReflectionMagnitudes", data}};
        run.component(component(b), "curve");
        ++specials;
    }
    // Foreign and hostile XML in place of the host's state file.
    char const* const documents[] = {
        "<?xml version=\"1.0\"?><PLUGIN><IComponent>12.VMGcW82++CO...P.</IComponent></PLUGIN>",
        "<?xml version=\"1.0\"?><!DOCTYPE VST3PluginState [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<VST3PluginState><IComponent>&b;</IComponent></VST3PluginState>",
        "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"/dev/zero\"><VST3PluginState/>",
        "<VST3PluginState><IComponent></IComponent></VST3PluginState>",
        "<VST3PluginState><IComponent>12.VMGcW82++CO...P.</IComponent><IComponent>x</IComponent></VST3PluginState>",
        "<?xml version=\"1.0\"?><?pi x?><VST3PluginState><IComponent><![CDATA[12.VMGc]]></IComponent></VST3PluginState>",
        "<VST3PluginState xmlns=\"urn:x\"><IEditController>12.VMGcW82++CO...P.</IEditController></VST3PluginState>",
        "not xml at all",
    };
    for (auto const* document : documents)
    {
        juce::MemoryBlock data;
        // What JUCE can parse is packed into the host's binary form, so the plug-in's hosting sees
        // a proper container with odd content. The rest goes in as bare text without that
        // container.
        if (auto xml = juce::parseXML(juce::String(document)))
            juce::AudioProcessor::copyXmlToBinary(*xml, data);
        else
            data.append(document, std::strlen(document));
        run.file(data, document);
        ++specials;
    }

    // The 600 is written out: two loops of 300 flips above. It has to change along with their
    // bounds.
    std::cout << "hostile states: " << truncations << " truncations, 600 flips, " << specials << " others; "
              << run.refused << " refused, " << run.taken << " taken\n";
}

} // namespace
