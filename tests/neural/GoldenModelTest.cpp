/*
 * Streams recorded input frames through neural models one at a time and checks the output values,
 * the output delay and the absence of steady-state allocations. Both halves work alike: read a
 * binary file of frames, load a model, then push a frame into the model's input and drain its
 * output until nothing is left. The first half compares small models with stored reference frames.
 * The second compares kernel forms with each other on the shipped model, so it needs no stored
 * masks. Pushes must follow frame order, because the layers keep state between them.
 */
#include "neural/NeuralModel.h"

#include "neural/ControlLayer.h"

#include "core/files/FileStream.h"
#include "core/vo/AlignedMemory.h"

#include "HeapAllocationCounter.h"
#include "LayerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane::neural
{
namespace
{
// Frames from one file, stored back to back: frame t starts at t * positions * channels. With 4
// positions and 2 channels, frame 3 starts at value 24.
struct Frames
{
    int frames = 0, positions = 0, channels = 0;
    std::vector<float> values;
};

std::string dataPath(std::string const& name)
{
    return std::string(QUELLUM_SOURCE_DIR) + "/tests/data/neural/" + name;
}

// Reads three int32 counts (frames, positions, channels) and then that many floats. The counts
// size the vector, so they must be read first and in this order.
Frames readFrames(std::string const& path)
{
    files::FileStream stream(path, "rb");
    Frames f;
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing file is
    // reported here and the caller goes on.
    EXPECT_TRUE(stream.isOpen()) << path;
    stream.readInt32(f.frames);
    stream.readInt32(f.positions);
    stream.readInt32(f.channels);
    f.values.resize(static_cast<std::size_t>(f.frames) * static_cast<std::size_t>(f.positions * f.channels));
    for (auto& v : f.values)
        stream.readFloat(v);
    return f;
}

class GoldenModelTest : public ::testing::TestWithParam<std::string>
{};

// Models and expected frames come from tests/data/neural/make_golden.py, whose reference
// evaluates each layer on the whole sequence at once.
TEST_P(GoldenModelTest, StreamsFrameByFrameLikeTheBatchReference)
{
    const auto name = GetParam();
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(std::make_shared<files::FileStream>(dataPath(name + ".rna"), "rb")));
    const auto input = readFrames(dataPath(name + ".input"));
    const auto expected = readFrames(dataPath(name + ".expected"));
    // The copy below takes one frame as exactly this many values, with a single channel.
    ASSERT_EQ(input.positions, model.frequencySize);
    const int frameSize = expected.positions * expected.channels;

    // The second run repeats the first on the same model after a reset, so state left over from
    // run 0 would show up as a different lag or different values.
    for (int run = 0; run < 2; ++run)
    {
        std::vector<float> streamed;
        int firstOutput = -1;
        Tensor<float> in, taken;
        for (int t = 0; t < input.frames; ++t)
        {
            in.ensureShape(1, input.positions, 1);
            // A pushed tensor may still be shared by the model, so the test takes storage of its
            // own before overwriting the values.
            in.ensureUnique();
            std::copy_n(input.values.begin() + t * input.positions, input.positions, in.getValues());
            model.input->push(in, nullptr);
            // One push may deliver no frame, one or several, so the output is drained after each
            // push.
            while (model.output->takeOldest(taken))
            {
                // Checked before the copy, which reads frameSize values straight from the tensor.
                ASSERT_EQ(taken.shape, (std::vector<int>{1, expected.positions, expected.channels}));
                if (firstOutput < 0)
                    firstOutput = t;
                streamed.insert(streamed.end(), taken.getValues(), taken.getValues() + frameSize);
            }
        }
        // The lag is the index of the input frame whose push gave the first output: a model
        // looking 3 frames ahead first answers at t = 3.
        EXPECT_EQ(firstOutput, model.lookAheadFrames) << name << ": measured lag";
        const int frames = static_cast<int>(streamed.size()) / frameSize;
        EXPECT_GE(frames, 50) << name;
        // Fatal, because the loop below reads one reference frame for each streamed one. Streaming
        // may end with fewer, as the last look-ahead frames are never pushed out.
        ASSERT_LE(frames, expected.frames) << name;
        for (int m = 0; m < frames; ++m)
            testing::expectNear(streamed.data() + m * frameSize, expected.values.data() + m * frameSize, frameSize,
                                1e-4f, (name + " run " + std::to_string(run) + " frame " + std::to_string(m)).c_str());
        model.reset();
    }
}

// Each name selects three files (.rna, .input, .expected) and also becomes the test's suffix,
// where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Models, GoldenModelTest,
                         ::testing::Values("conv_chain", "strided_dilated", "time_stride", "nested_time_stride", "unet",
                                           "old_version_misc"),
                         [](auto const& p) { return std::string(p.param); });

TEST(GoldenModelSteadyStateTest, PushingFramesAllocatesNothing)
{
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(std::make_shared<files::FileStream>(dataPath("unet.rna"), "rb")));
    const auto input = readFrames(dataPath("unet.input"));
    Tensor<float> in({1, input.positions, 1}), taken;
    auto pushFrame = [&](int t) {
        std::copy_n(input.values.begin() + t * input.positions, input.positions, in.getValues());
        model.input->push(in, nullptr);
        while (model.output->takeOldest(taken))
            taken.data.reset();
    };
    const auto warmUpStart = morvane::testing::heapAllocationsOnThisThread();
    for (int t = 0; t < 8; ++t)
        pushFrame(t);
    // Also proves that the counter works: without this, a counter stuck at zero would pass the
    // checks below.
    EXPECT_GT(morvane::testing::heapAllocationsOnThisThread(), warmUpStart) << "the first frames create the rings and queues";
    // Two counters are compared, one for the aligned-memory allocator and one for the general
    // heap.
    const auto before = vo::getThreadAllocationCounters().allocations;
    const auto heapBefore = morvane::testing::heapAllocationsOnThisThread();
    for (int t = 8; t < input.frames; ++t)
        pushFrame(t);
    // Taken before the expectations run, so that nothing they allocate is counted.
    const auto heapDuring = morvane::testing::heapAllocationsOnThisThread() - heapBefore;
    EXPECT_EQ(vo::getThreadAllocationCounters().allocations - before, 0u);
    EXPECT_EQ(heapDuring, 0u);
}

} // namespace
} // namespace morvane::neural

namespace morvane::neural
{
namespace
{
// The shipped network on the committed held-out frames (tests/data/voice/stream-check.bin:
// int32 frames, F, look-ahead, then the input frames), spliced with its sensitivity control as
// the engine runs it.
class ShippedModelTest : public ::testing::Test
{
protected:
    static std::string sourcePath(std::string const& relative)
    {
        return std::string(QUELLUM_SOURCE_DIR) + "/" + relative;
    }

    // A fatal failure here makes gtest skip the test body, so the tests can rely on complete
    // inputs.
    void SetUp() override
    {
        files::FileStream stream(sourcePath("tests/data/voice/stream-check.bin"), "rb");
        ASSERT_TRUE(stream.isOpen());
        std::int32_t lookAhead = 0;
        // The look-ahead is read only to move past it to the samples.
        ASSERT_TRUE(stream.readInt32(frames) && stream.readInt32(positions) && stream.readInt32(lookAhead));
        // The allocation test warms up on 8 frames, so at least one more is needed to measure
        // anything.
        ASSERT_GT(frames, 8);
        inputs.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(positions));
        for (auto& v : inputs)
            ASSERT_TRUE(stream.readFloat(v));
    }

    // Builds a fresh model for each call, so two forms or offsets never share streaming state. The
    // control layer goes in after loading, once there is a network to splice it into.
    std::unique_ptr<NeuralModel> load(kernels::Form form, float offset) const
    {
        auto model = std::make_unique<NeuralModel>();
        EXPECT_TRUE(model->setKernelForm(form));
        EXPECT_TRUE(model->loadModel(
            std::make_shared<files::FileStream>(sourcePath("resources/models/QuellumDialogue.rna"), "rb")));
        auto control = std::make_shared<ControlLayer>();
        control->setOffset(offset);
        EXPECT_TRUE(model->insertControlLayer(control));
        return model;
    }

    // Pushes input frame t and appends every mask the output delivers to masks.
    void pushFrame(NeuralModel& model, int t, std::vector<float>& masks) const
    {
        frame.ensureShape(1, positions, 1);
        std::copy_n(inputs.begin() + static_cast<std::ptrdiff_t>(t) * positions, positions, frame.getValues());
        model.input->push(frame, nullptr);
        while (model.output->takeOldest(taken))
        {
            masks.insert(masks.end(), taken.getValues(), taken.getValues() + taken.getElementCount());
            // Lets go of the output's storage at once, so the test holds no buffer while the next
            // frame is processed.
            taken.data.reset();
        }
    }

    std::int32_t frames = 0;
    std::int32_t positions = 0;
    std::vector<float> inputs;
    // Kept across calls so that pushFrame need not construct tensors for each frame, and mutable
    // because pushFrame is const.
    mutable Tensor<float> frame{{1, 1, 1}};
    mutable Tensor<float> taken;
};

TEST_F(ShippedModelTest, BothKernelFormsGiveTheSameMasksWithin1e5)
{
    if (!kernels::isAvailable(kernels::Form::avx2))
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    for (float offset : {0.0f, -2.0f})
    {
        auto baseline = load(kernels::Form::baseline, offset);
        auto avx2 = load(kernels::Form::avx2, offset);
        std::vector<float> baselineMasks, avx2Masks;
        for (int t = 0; t < frames; ++t)
        {
            pushFrame(*baseline, t, baselineMasks);
            pushFrame(*avx2, t, avx2Masks);
        }
        ASSERT_EQ(baselineMasks.size(), avx2Masks.size());
        // Two empty results would otherwise compare as equal.
        ASSERT_GT(baselineMasks.size(), 0u);
        testing::expectNear(avx2Masks.data(), baselineMasks.data(), static_cast<int>(avx2Masks.size()), 1e-5f,
                            ("masks at offset " + std::to_string(offset)).c_str());
    }
}

TEST_F(ShippedModelTest, SteadyStateFramesAllocateNothingInEitherForm)
{
    for (auto form : testing::availableForms())
    {
        auto model = load(form, 0.0f);
        std::vector<float> masks;
        // pushFrame appends to this vector inside the measured stretch, so its room is set aside
        // first: 100 frames of 64 positions reserve 6400 floats, and growth would count as a heap
        // allocation.
        masks.reserve(static_cast<std::size_t>(frames) * static_cast<std::size_t>(positions));
        // The first frames create the rings and grow the queues to their working depth.
        for (int t = 0; t < 8; ++t)
            pushFrame(*model, t, masks);
        const auto poolBefore = vo::getThreadAllocationCounters().allocations;
        const auto heapBefore = morvane::testing::heapAllocationsOnThisThread();
        for (int t = 8; t < frames; ++t)
            pushFrame(*model, t, masks);
        EXPECT_EQ(morvane::testing::heapAllocationsOnThisThread() - heapBefore, 0u) << testing::nameOf(form);
        EXPECT_EQ(vo::getThreadAllocationCounters().allocations - poolBefore, 0u) << testing::nameOf(form);
    }
}

} // namespace
} // namespace morvane::neural
