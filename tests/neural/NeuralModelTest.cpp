/*
 * Builds model files in memory, loads them into a NeuralModel and checks which files are refused
 * and what layer graph a good file yields. A file is written in a fixed order: header, layer
 * count, layer records, then the name of the layer that feeds the output, so the builder calls
 * must keep that order. Graph tests push frames into the input layer and drain the output layer,
 * with numbers small enough to work out by hand. Refusal tests collect named cases and give each a
 * model of its own, so one case cannot affect the next.
 */
#include "neural/NeuralModel.h"

#include "neural/ConcatLayer.h"
#include "neural/ConvLayer.h"
#include "neural/TransposedConvLayer.h"

#include "LayerTestSupport.h"
#include "tests/support/ModelFileBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvane::neural
{
namespace
{
using testing::makeTensor;
using testing::ModelFileBuilder;

// Bins per test frame and the default frequency size in the header. The refused shapes are stated
// relative to it, such as F - 1 = 7 rows.
constexpr int F = 8;

ModelFileBuilder passThroughFile(int version = 4097, int frequencySize = F, int lookAhead = 0)
{
    ModelFileBuilder file;
    // With a layer count of 0 the output source follows at once, and naming "input" links input
    // and output directly.
    file.header(version, frequencySize, lookAhead).int32(0).string("input");
    return file;
}

// A 1 × 1 convolution record from `source` with Ci → Co channels, kernel values i + 1.
ModelFileBuilder& pointConv(ModelFileBuilder& file, std::string const& name, std::string const& source, int ci, int co,
                            float scale = 1.0f)
{
    std::vector<float> w;
    for (int i = 0; i < ci * co; ++i)
        w.push_back(scale * static_cast<float>(i + 1));
    // The empty second tensor means no bias, which a convolution accepts. The builder is returned
    // so that a caller can chain the next record or the output name.
    return file.layer(name, 2, source).tensor({1, 1, ci, co}, w).tensor({}).geometry(1, 1, 1, 1, 0);
}

// One time step of F bins and one channel, counting up from base: frame(1) holds 1 to 8, so a
// value also tells which bin it came from.
Tensor<float> frame(float base)
{
    return makeTensor({1, F, 1}, [base](int i) { return base + static_cast<float>(i); });
}

// Pushes one frame and returns everything that reached the output, joined.
std::vector<float> pushAndDrain(NeuralModel& model, Tensor<float> const& in)
{
    // The null sender marks a frame that comes from outside the graph. One push may yield no
    // output frame, in which case the result is empty, so callers check the size before indexing.
    model.input->push(in, nullptr);
    std::vector<float> out;
    Tensor<float> taken;
    while (model.output->takeOldest(taken))
        out.insert(out.end(), taken.getValues(), taken.getValues() + taken.getElementCount());
    return out;
}

// A model that has loaded nothing still has an input linked to an output. Its frequency size is 0,
// yet it forwards a frame of F bins unchanged in size.
TEST(NeuralModelTest, DefaultModelPassesFramesThrough)
{
    NeuralModel model;
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(model.frequencySize, 0);
    EXPECT_EQ(model.layers.at("input"), model.input);
    EXPECT_EQ(model.layers.at("output"), model.output);
    EXPECT_EQ(pushAndDrain(model, frame(1)).size(), static_cast<std::size_t>(F));
}

TEST(NeuralModelTest, ReadsBothHeaderVersionsAtTheirOffsets)
{
    for (int version : {4096, 4097})
    {
        auto file = passThroughFile(version, 300, 5);
        // The two layouts differ by one byte ahead of the frequency size. For 4096 the offset adds
        // up as 4 + 10 for the magic with its length, 4 for the version, 8 for the long value, 4
        // single bytes and 2 shorts of 2 bytes, which makes 34.
        const std::size_t frequencyOffset = version == 4096 ? 34 : 35;
        // 300 needs two bytes, 44 and 1, and 44 + 1 * 256 = 300. A shifted offset or a swapped
        // byte order would therefore show.
        EXPECT_EQ(file.bytes[frequencyOffset] | (file.bytes[frequencyOffset + 1] << 8), 300);
        NeuralModel model;
        ASSERT_TRUE(model.loadModel(file.stream())) << version;
        EXPECT_TRUE(model.isLoaded());
        EXPECT_EQ(model.version, version);
        // All eight bytes of this value differ, so a wrong byte order cannot go unnoticed. The
        // negative values below check in the same way that bytes and shorts are read as signed.
        EXPECT_EQ(model.headerValue0, 0x0102030405060708LL);
        EXPECT_EQ(model.headerByte1, -1);
        EXPECT_EQ(model.headerByte2, 2);
        // This is the byte that version 4096 lacks; the field then has to read 0 while the fields
        // after it keep their values.
        EXPECT_EQ(model.headerByte3, version == 4096 ? 0 : 3);
        EXPECT_EQ(model.headerByte4, 4);
        EXPECT_EQ(model.headerByte5, 5);
        EXPECT_EQ(model.headerShort1, -6);
        EXPECT_EQ(model.headerShort2, 7);
        EXPECT_EQ(model.frequencySize, 300);
        EXPECT_EQ(model.lookAheadFrames, 5);
        EXPECT_TRUE(model.headerFlag);
        EXPECT_EQ(model.headerInt1, 8);
        EXPECT_EQ(model.headerInt2, 9);
        ASSERT_EQ(model.input->targets.size(), 1u);
        EXPECT_EQ(model.input->targets.front(), model.output.get());
        EXPECT_EQ(model.layers.size(), 2u);
    }
}

// A refused header must leave the model as if nothing had been loaded: frequency size 0 and not
// loaded. The limits are tried from both sides where a value can be too small or too large.
TEST(NeuralModelTest, RefusesBadMagicVersionAndHeaderLimits)
{
    struct Case
    {
        char const* what;
        ModelFileBuilder file;
    };
    std::vector<Case> cases;
    {
        auto file = passThroughFile();
        // The magic is stored as a 4-byte length and 10 characters, so index 13 is its last
        // character. Changing just that one shows that the whole string is compared.
        file.bytes[13] = 'M';
        cases.push_back({"last magic byte", file});
    }
    // This case must stay at index 1, because the stream position check at the end of the test
    // picks it by that index.
    cases.push_back({"magic length 11", ModelFileBuilder().string("DODi.modelX").int32(4097)});
    cases.push_back({"version 4095", ModelFileBuilder().string("DODi.model").int32(4095)});
    cases.push_back({"frequency size 0", passThroughFile(4097, 0)});
    cases.push_back({"frequency size 8193", passThroughFile(4097, 8193)});
    cases.push_back({"negative look-ahead", passThroughFile(4097, F, -1)});
    cases.push_back({"look-ahead 65", passThroughFile(4097, F, 65)});
    cases.push_back({"layer count 4097", ModelFileBuilder().header(4097, F, 0).int32(4097)});
    cases.push_back({"empty file", ModelFileBuilder()});
    for (auto& c : cases)
    {
        NeuralModel model;
        auto stream = c.file.stream();
        EXPECT_FALSE(model.loadModel(stream)) << c.what;
        EXPECT_EQ(model.frequencySize, 0) << c.what;
        EXPECT_FALSE(model.isLoaded()) << c.what;
    }

    NeuralModel model;
    auto stream = cases[1].file.stream();
    model.loadModel(stream);
    // 15 is the 4-byte length plus the 11 characters of this longer magic. It is an upper bound,
    // so the reader may also stop as soon as it has seen the length.
    EXPECT_LE(stream->getPosition(), 15) << "nothing after the magic is read";
    // The same model object loads a good file after a refusal. A layer count of -5 is accepted and
    // behaves like 0, with the output name read directly after it.
    EXPECT_TRUE(model.loadModel(ModelFileBuilder().header(4097, F, 0).int32(-5).string("input").stream()));
}

// Layer codes must be known, and a source name must belong to a layer that was read earlier in the
// file.
TEST(NeuralModelTest, RefusesInvalidCodesAndUnresolvedSources)
{
    struct Case
    {
        char const* what;
        ModelFileBuilder file;
    };
    std::vector<Case> cases;
    for (int code : {0, 1, 15, -1})
    {
        ModelFileBuilder file;
        file.header(4097, F, 0).int32(1).layer("x", code, "input").string("x");
        cases.push_back({"invalid code", file});
    }
    {
        ModelFileBuilder file;
        // Both layers exist by the end of the file, but "a" asks for "b" before the record of "b"
        // has been read, so sources cannot be resolved in a later pass.
        file.header(4097, F, 0).int32(2).layer("a", 4, "b").layer("b", 4, "input").string("b");
        cases.push_back({"forward reference", file});
    }
    {
        ModelFileBuilder file;
        file.header(4097, F, 0).int32(1).layer("a", 4, "input").string("nowhere");
        cases.push_back({"unknown output source", file});
    }
    {
        ModelFileBuilder file;
        // A concatenation record has its own form: name, code 9, a 16-bit source count, then that
        // many source names. It is written field by field because the layer helper takes a single
        // source.
        file.header(4097, F, 0).int32(1).string("cat").int16(9).int16(2).string("input").string("input").string("cat");
        cases.push_back({"concatenation listing a source twice", file});
    }
    {
        ModelFileBuilder file;
        file.header(4097, F, 0).int32(1).string("cat").int16(9).int16(0).string("cat");
        cases.push_back({"concatenation without sources", file});
    }
    for (auto& c : cases)
    {
        NeuralModel model;
        EXPECT_FALSE(model.loadModel(c.file.stream())) << c.what;
    }
}

// These files use known codes and resolvable names. They are refused at load time because shapes,
// strides or values do not fit, rather than failing when the first frame is pushed.
TEST(NeuralModelTest, RefusesGraphsThatCouldNotRunCleanly)
{
    struct Case
    {
        char const* what;
        ModelFileBuilder file;
    };
    std::vector<Case> cases;
    {
        ModelFileBuilder file;
        file.header(4097, F, 0).int32(1);
        // The model input has one channel, as the 1-channel kernels elsewhere in these tests show,
        // while this kernel takes 2.
        pointConv(file, "c", "input", 2, 3).string("c");
        cases.push_back({"kernel channels differ from the input's", file});
    }
    {
        ModelFileBuilder file;
        // The second tensor is empty. A convolution may leave its second tensor empty, but a norm
        // needs both.
        file.header(4097, F, 0).int32(1).layer("n", 7, "input").tensor({1}, {0}).tensor({}).string("n");
        cases.push_back({"norm without scale", file});
    }
    {
        ModelFileBuilder file;
        file.header(4097, F, 0).int32(1).layer("x", 8, "input").tensor({F - 1, 1}).tensor({F, 1}).string("x");
        cases.push_back({"fixation shorter than F", file});
    }
    {
        ModelFileBuilder file;
        // A dense layer maps F bins to F bins, so its weights need F * F entries per channel; here
        // one side has 7 instead of 8.
        file.header(4097, F, 0).int32(1).layer("d", 14, "input").int8(0).int8(0).tensor({F, F - 1, 1}).string("d");
        cases.push_back({"dense smaller than F x F", file});
    }
    {
        ModelFileBuilder file;
        // The second geometry value is the frequency stride. A stride of 2 leaves "down" with
        // fewer than 8 bins while "input" keeps 8, so their channels cannot be joined bin by bin.
        file.header(4097, F, 0)
            .int32(2)
            .layer("down", 2, "input")
            .tensor({1, 1, 1, 1}, {1})
            .tensor({})
            .geometry(1, 2, 1, 1, 0);
        file.string("cat").int16(9).int16(2).string("down").string("input").string("cat");
        cases.push_back({"concatenated frequency sizes differ", file});
    }
    {
        ModelFileBuilder file;
        // The same strided layer is valid in itself, but here it feeds the output directly, and
        // output frames must have the F bins the header promises.
        file.header(4097, F, 0)
            .int32(1)
            .layer("down", 2, "input")
            .tensor({1, 1, 1, 1}, {1})
            .tensor({})
            .geometry(1, 2, 1, 1, 0);
        file.string("down");
        cases.push_back({"output frames shorter than F", file});
    }
    {
        ModelFileBuilder file;
        file.header(4097, F, 0)
            .int32(1)
            .layer("c", 2, "input")
            .tensor({1, 1, 1, 1}, {1})
            .tensor({})
            .geometry(0, 1, 1, 1, 0);
        file.string("c");
        cases.push_back({"stride 0", file});
    }
    {
        ModelFileBuilder file;
        // The kernel yields 2 output channels and the bias holds 1 value. A bias is either left
        // out or has one value per output channel.
        file.header(4097, F, 0)
            .int32(1)
            .layer("c", 2, "input")
            .tensor({1, 1, 1, 2}, {1, 1})
            .tensor({1}, {1})
            .geometry(1, 1, 1, 1, 0);
        file.string("c");
        cases.push_back({"bias shorter than the output channels", file});
    }
    {
        ModelFileBuilder file;
        file.header(4097, F, 0)
            .int32(1)
            .layer("c", 2, "input")
            .tensor({})
            .tensor({})
            .geometry(1, 1, 1, 1, 0)
            .string("c");
        cases.push_back({"empty kernel", file});
    }
    {
        ModelFileBuilder file;
        // Shapes and geometry are valid here, so the refusal can come from the weight value alone.
        // The slope case below does the same for an infinite scalar.
        file.header(4097, F, 0)
            .int32(1)
            .layer("c", 2, "input")
            .tensor({1, 1, 1, 1}, {std::nanf("")})
            .tensor({})
            .geometry(1, 1, 1, 1, 0);
        file.string("c");
        cases.push_back({"NaN weight", file});
    }
    {
        ModelFileBuilder file;
        file.header(4097, F, 0).int32(1).layer("l", 12, "input").float32(INFINITY).string("l");
        cases.push_back({"infinite slope", file});
    }
    for (auto& c : cases)
    {
        NeuralModel model;
        EXPECT_FALSE(model.loadModel(c.file.stream())) << c.what;
    }
}

// In memory a convolution kernel is laid out [time, frequency, channels in, channels out] for both
// versions. Version 4096 stores the last two axes the other way round, so loading has to swap
// them, while transposed kernels are taken as stored. Time dilation is resolved at load by
// spreading the kernel with zero rows.
TEST(NeuralModelTest, SwapsOldConvolutionKernelsAndDilatesOnLoad)
{
    // Stored kernel values are their flat index, so the swap shows in the values.
    std::vector<float> stored(3 * 3 * 8 * 4);
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<float>(i);
    for (int version : {4096, 4097})
    {
        ModelFileBuilder file;
        // The input has 1 channel but "conv" needs 4, so "widen" comes first. The chain then runs
        // 1 to 4, 4 to 8, 8 to 4 and 4 to 2 channels.
        file.header(version, F, 0).int32(4);
        // A version 4096 kernel is stored [kT, kF, Co, Ci].
        pointConv(file, "widen", "input", version == 4096 ? 4 : 1, version == 4096 ? 1 : 4);
        file.layer("conv", 2, "widen")
            .tensor(version == 4096 ? std::vector<int>{3, 3, 8, 4} : std::vector<int>{3, 3, 4, 8}, stored)
            .tensor({})
            .geometry(1, 1, 1, 1, 0);
        // A transposed kernel has its output channels ahead of its input channels, here 4 and 8,
        // and the record is the same for both versions.
        file.layer("up", 3, "conv").tensor({2, 3, 4, 8}, stored).tensor({}).geometry(1, 1, 2, 2, 0);
        // The third geometry value is the time dilation. With 2, a kernel of 3 rows grows to (3 -
        // 1) * 2 + 1 = 5 rows.
        file.layer("dilated", 2, "up")
            .tensor(version == 4096 ? std::vector<int>{3, 3, 2, 4} : std::vector<int>{3, 3, 4, 2}, stored)
            .tensor({})
            .geometry(1, 1, 2, 1, 0);
        file.string("dilated");
        NeuralModel model;
        ASSERT_TRUE(model.loadModel(file.stream())) << version;

        auto const& conv = dynamic_cast<ConvLayer const&>(*model.layers.at("conv"));
        ASSERT_EQ(conv.getWeights().shape, (std::vector<int>{3, 3, 4, 8}));
        EXPECT_EQ(conv.getChannelsIn(), 4);
        EXPECT_EQ(conv.getChannelsOut(), 8);
        for (int o = 0; o < 9; ++o)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 8; ++b)
                {
                    // For o = 0, a = 1, b = 2 the used index is 1 * 8 + 2 = 10. Version 4097 keeps
                    // value 10 there, while version 4096 takes it from 2 * 4 + 1 = 9.
                    const float used = conv.getWeights().getValues()[(o * 4 + a) * 8 + b];
                    const float expected = version == 4096 ? stored[static_cast<std::size_t>((o * 8 + b) * 4 + a)]
                                                           : stored[static_cast<std::size_t>((o * 4 + a) * 8 + b)];
                    ASSERT_EQ(used, expected) << "version " << version << " at " << o << "," << a << "," << b;
                }

        auto const& up = dynamic_cast<TransposedConvLayer const&>(*model.layers.at("up"));
        EXPECT_EQ(up.getWeights().shape, (std::vector<int>{2, 3, 4, 8}));
        // Index 5 still holds 5. The swap applied to "conv" for version 4096 would put 20 there,
        // from 5 * 4 + 0.
        EXPECT_EQ(up.getWeights().getValues()[5], 5.0f);
        EXPECT_EQ(up.getChannelsOut(), 4);

        auto const& dilated = dynamic_cast<ConvLayer const&>(*model.layers.at("dilated"));
        ASSERT_EQ(dilated.getWeights().shape, (std::vector<int>{5, 3, 4, 2}));
        // One time row holds 3 * 4 * 2 = 24 values. Stored rows 0, 1 and 2 go to rows 0, 2 and 4,
        // so rows 1 and 3 are filler.
        for (int t : {1, 3})
            for (int i = 0; i < 3 * 4 * 2; ++i)
                EXPECT_EQ(dilated.getWeights().getValues()[t * 24 + i], 0.0f);
        if (version == 4097)
        {
            // Compared for 4097 alone, because for 4096 the channel swap moves values within a row
            // as well.
            EXPECT_EQ(dilated.getWeights().getValues()[4 * 24 + 1], stored[2 * 24 + 1]);
        }
    }
}

TEST(NeuralModelTest, ConcatenationJoinsTheTargetsOfItsSourcesInFileOrder)
{
    ModelFileBuilder file;
    file.header(4097, F, 0).int32(3);
    pointConv(file, "A", "input", 1, 2);
    pointConv(file, "B", "input", 1, 3);
    file.string("cat").int16(9).int16(2).string("A").string("B").string("cat");
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(file.stream()));
    auto* cat = dynamic_cast<ConcatLayer*>(model.layers.at("cat").get());
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(model.layers.at("A")->targets.back(), cat);
    EXPECT_EQ(model.layers.at("B")->targets.back(), cat);
    // There is one queue per source, in the order the record lists them. That order decides where
    // each source's channels land in the joined frame.
    ASSERT_EQ(cat->getInputQueues().size(), 2u);
    EXPECT_EQ(cat->getInputQueues()[0].source, model.layers.at("A").get());
    EXPECT_EQ(cat->getInputQueues()[1].source, model.layers.at("B").get());

    const auto out = pushAndDrain(model, frame(1));
    // A gives 2 channels and B gives 3. For the first bin, x = 1, A yields 1, 2 and B yields 1, 2,
    // 3, so the output starts 1, 2, 1, 2, 3.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(F * 5));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[4], 3.0f);
}

TEST(NeuralModelTest, ReusedNamesKeepEarlierLayersAliveAndLinked)
{
    ModelFileBuilder file;
    file.header(4097, F, 0).int32(3);
    pointConv(file, "a", "input", 1, 1, 2.0f);
    pointConv(file, "a", "input", 1, 1, 3.0f);
    // Its source "a" must mean the second "a", the latest layer of that name. This layer then
    // takes over the name "input" itself, so the output name below refers to it and not to the
    // model's entry point.
    pointConv(file, "input", "a", 1, 1, 5.0f);
    file.string("input");
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(file.stream()));
    EXPECT_NE(model.layers.at("input"), model.input);
    // The map names just the later "a", but the input still pushes to both through plain pointers.
    // The first one must therefore stay alive although its name is gone.
    EXPECT_EQ(model.input->targets.size(), 2u);
    // Both convolutions still receive frames; only the later one feeds the output.
    const auto out = pushAndDrain(model, frame(1));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(F));
    // 1 * 3 * 5 = 15; a link to the first "a" would give 1 * 2 * 5 = 10.
    EXPECT_EQ(out[0], 15.0f);
    model.reset();
}

TEST(NeuralModelTest, FailedLoadLeavesTheModelInPlace)
{
    ModelFileBuilder good;
    good.header(4097, F, 2).int32(1);
    pointConv(good, "c", "input", 1, 1, 2.0f).string("c");
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(good.stream()));

    ModelFileBuilder bad;
    bad.header(4097, 2 * F, 7).int32(2);
    pointConv(bad, "c", "input", 1, 1, 3.0f);
    // The record stops after the kernel, with no bias or geometry. The header and layer "c" before
    // it are valid, so the load fails late, when new values have already been read.
    bad.layer("x", 2, "c").tensor({1, 1, 1, 1}, {1});
    EXPECT_FALSE(model.loadModel(bad.stream()));
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.frequencySize, F);
    EXPECT_EQ(model.lookAheadFrames, 2);
    const auto out = pushAndDrain(model, frame(1));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(F));
    // The factor is still 2 from the good file, not 3 from the refused one, so the old graph is in
    // use and not just the old header fields.
    EXPECT_EQ(out[0], 2.0f);

    // Every prefix of a valid file is refused the same way.
    for (std::size_t length = 0; length < good.bytes.size(); ++length)
    {
        // The loop ends one byte short, so the longest prefix lacks just the last byte of the
        // output name. The good file has look-ahead 2, so a 0 here shows that nothing from the
        // header was kept.
        ModelFileBuilder prefix;
        prefix.bytes.assign(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        NeuralModel fresh;
        ASSERT_FALSE(fresh.loadModel(prefix.stream())) << "prefix of " << length << " bytes";
        EXPECT_EQ(fresh.lookAheadFrames, 0);
        EXPECT_EQ(pushAndDrain(fresh, frame(0)).size(), static_cast<std::size_t>(F)) << "default graph intact";
    }
    EXPECT_FALSE(model.loadModel(nullptr));
}

// uconv0 feeds a concatenation and a second layer; the control layer goes in between.
ModelFileBuilder spliceFile()
{
    ModelFileBuilder file;
    file.header(4097, F, 0).int32(3);
    pointConv(file, "uconv0", "input", 1, 2);
    file.string("cat").int16(9).int16(2).string("uconv0").string("input");
    // "side" gives uconv0 a second target but leads nowhere, so a splice that moved just the
    // concatenation link would be noticed.
    file.layer("side", 4, "uconv0");
    return file.string("cat");
}

TEST(NeuralModelTest, ControlLayerSplicedAfterUconv0FeedsItsConcatenation)
{
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(spliceFile().stream()));
    auto* uconv0 = model.layers.at("uconv0").get();
    // A copy, taken before the splice replaces this list with the control layer alone.
    const std::list<BaseLayer*> formerTargets = uconv0->targets;
    auto control = std::make_shared<ControlLayer>();
    ASSERT_TRUE(model.insertControlLayer(control));
    EXPECT_EQ(model.layers.at("control"), control);
    EXPECT_EQ(uconv0->targets, std::list<BaseLayer*>{control.get()});
    EXPECT_EQ(control->targets, formerTargets);
    auto* cat = dynamic_cast<ConcatLayer*>(model.layers.at("cat").get());
    // The concatenation tells its queues apart by sender. Once frames arrive from the control
    // layer, the queue has to name that layer as its source, or they would match no queue.
    EXPECT_EQ(cat->getInputQueues()[0].source, control.get());

    for (float offset : {0.0f, -0.5f})
    {
        // Offset 0 shows that the splice by itself changes no values. With -0.5 and x = 1 the
        // three channels are 0.5, 1.5 and 1: the offset reaches both uconv0 channels but not the
        // one taken straight from the input.
        control->setOffset(offset);
        const auto out = pushAndDrain(model, frame(1));
        ASSERT_EQ(out.size(), static_cast<std::size_t>(F * 3)) << "offset " << offset;
        for (int f = 0; f < F; ++f)
        {
            const float x = 1.0f + static_cast<float>(f);
            EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(f * 3)], x + offset);
            EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(f * 3 + 1)], 2 * x + offset);
            EXPECT_EQ(out[static_cast<std::size_t>(f * 3 + 2)], x);
        }
    }

    EXPECT_FALSE(model.insertControlLayer(control)) << "already spliced";
    EXPECT_FALSE(model.insertControlLayer(nullptr));
    NeuralModel plain;
    // A model without a uconv0 layer refuses the control layer, adds no "control" entry and goes
    // on passing frames.
    EXPECT_FALSE(plain.insertControlLayer(std::make_shared<ControlLayer>()));
    EXPECT_EQ(plain.layers.count("control"), 0u);
    EXPECT_EQ(pushAndDrain(plain, frame(0)).size(), static_cast<std::size_t>(F));
}

TEST(NeuralModelTest, ResetReturnsEveryLayerToItsLoadedState)
{
    ModelFileBuilder file;
    file.header(4097, F, 1)
        .int32(1)
        .layer("c", 2, "input")
        .tensor({2, 3, 1, 1}, {1, 2, 3, 4, 5, 6})
        .tensor({})
        .geometry(1, 1, 1, 1, 1);
    file.string("c");
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(file.stream()));
    std::vector<std::vector<float>> first, second;
    for (int n = 0; n < 4; ++n)
        first.push_back(pushAndDrain(model, frame(static_cast<float>(n))));
    model.reset();
    for (int n = 0; n < 4; ++n)
        second.push_back(pushAndDrain(model, frame(static_cast<float>(n))));
    // The first push yields nothing because the layer is still waiting for frames. Were state left
    // over from the first run, the second run would not start with an empty result too.
    EXPECT_TRUE(first[0].empty());
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace morvane::neural
