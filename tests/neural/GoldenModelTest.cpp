#include "neural/NeuralModel.h"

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
struct Frames
{
    int frames = 0, positions = 0, channels = 0;
    std::vector<float> values;
};

std::string dataPath(std::string const& name)
{
    return std::string(QUELLUM_SOURCE_DIR) + "/tests/data/neural/" + name;
}

Frames readFrames(std::string const& path)
{
    files::FileStream stream(path, "rb");
    Frames f;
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
    ASSERT_EQ(input.positions, model.frequencySize);
    const int frameSize = expected.positions * expected.channels;

    for (int run = 0; run < 2; ++run)
    {
        std::vector<float> streamed;
        int firstOutput = -1;
        Tensor<float> in, taken;
        for (int t = 0; t < input.frames; ++t)
        {
            in.ensureShape(1, input.positions, 1);
            in.ensureUnique();
            std::copy_n(input.values.begin() + t * input.positions, input.positions, in.getValues());
            model.input->push(in, nullptr);
            while (model.output->takeOldest(taken))
            {
                ASSERT_EQ(taken.shape, (std::vector<int>{1, expected.positions, expected.channels}));
                if (firstOutput < 0)
                    firstOutput = t;
                streamed.insert(streamed.end(), taken.getValues(), taken.getValues() + frameSize);
            }
        }
        EXPECT_EQ(firstOutput, model.lookAheadFrames) << name << ": measured lag";
        const int frames = static_cast<int>(streamed.size()) / frameSize;
        EXPECT_GE(frames, 50) << name;
        ASSERT_LE(frames, expected.frames) << name;
        for (int m = 0; m < frames; ++m)
            testing::expectNear(streamed.data() + m * frameSize, expected.values.data() + m * frameSize, frameSize,
                                1e-4f, (name + " run " + std::to_string(run) + " frame " + std::to_string(m)).c_str());
        model.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Models, GoldenModelTest,
                         ::testing::Values("conv_chain", "strided_dilated", "time_stride", "nested_time_stride", "unet",
                                           "old_version_misc"));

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
    const auto warmUpStart = testing::heapAllocationsOnThisThread();
    for (int t = 0; t < 8; ++t)
        pushFrame(t);
    EXPECT_GT(testing::heapAllocationsOnThisThread(), warmUpStart) << "the first frames create the rings and queues";
    const auto before = vo::getThreadAllocationCounters().allocations;
    const auto heapBefore = testing::heapAllocationsOnThisThread();
    for (int t = 8; t < input.frames; ++t)
        pushFrame(t);
    const auto heapDuring = testing::heapAllocationsOnThisThread() - heapBefore;
    EXPECT_EQ(vo::getThreadAllocationCounters().allocations - before, 0u);
    EXPECT_EQ(heapDuring, 0u);
}

} // namespace
} // namespace morvane::neural
