/*
 * Checks how layers pass frames and ticks along their target lists and how the output queue stores
 * results. A push hands the result to the targets with the layer itself as sender, and the return
 * value tells whether at least one of them accepted it. Short chains end in a probe or an output
 * layer, whose records are then inspected. Tensor reuse is covered too: queued frames must keep
 * their values, and steady draining must need no new allocations.
 */
#include "neural/ControlLayer.h"
#include "neural/FillMaskLayer.h"
#include "neural/InputLayer.h"
#include "neural/OutputLayer.h"
#include "neural/ReLULayer.h"
#include "neural/ConvLayer.h"

#include "LayerTestSupport.h"
#include "core/vo/AlignedMemory.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane::neural
{
namespace
{
using testing::makeTensor;
using testing::ProbeLayer;

TEST(LayerProtocolTest, EveryTargetReceivesEveryFrameAndResultsAreOred)
{
    InputLayer input;
    // The first target already answers true, so an OR that stopped early would leave the other two
    // without a frame.
    ProbeLayer first(true), second(false), third(false);
    input.targets = {&first, &second, &third};
    const auto frame = makeTensor({1, 4, 1}, [](int i) { return static_cast<float>(i); });

    EXPECT_TRUE(input.push(frame, nullptr));
    for (auto* probe : {&first, &second, &third})
    {
        ASSERT_EQ(probe->received.size(), 1u);
        EXPECT_EQ(probe->senders[0], &input);
        EXPECT_EQ(probe->received[0].getValues()[3], 3.0f);
    }

    // Now no target accepts and the result turns false, yet the frame must still be delivered.
    first.result = false;
    EXPECT_FALSE(input.push(frame, nullptr));
    EXPECT_EQ(third.received.size(), 2u);
}

TEST(LayerProtocolTest, InputWithoutTargetsLosesTheFrameAndOutputAlwaysAccepts)
{
    InputLayer input;
    OutputLayer output;
    const auto frame = makeTensor({1, 2, 1}, [](int) { return 1.0f; });
    EXPECT_FALSE(input.push(frame, nullptr));
    EXPECT_TRUE(output.push(frame, nullptr));
    EXPECT_EQ(output.queue.size(), 1u);
}

TEST(LayerProtocolTest, TicksPassThroughStatelessLayers)
{
    InputLayer input;
    FillMaskLayer fill;
    ProbeLayer probe;
    input.targets = {&fill};
    // The same probe is listed twice and must count two ticks: duplicates in a target list are not
    // merged.
    fill.targets = {&probe, &probe};
    input.triggerForward();
    EXPECT_EQ(probe.ticks, 2);
}

TEST(LayerProtocolTest, OutputQueueKeepsFramesIntactWhenTheSenderReusesItsTensor)
{
    ControlLayer control;
    OutputLayer output;
    control.targets = {&output};
    auto frame = makeTensor({1, 3, 1}, [](int i) { return static_cast<float>(i); });
    control.push(frame, nullptr);
    // Written after the first push. The front must still hold 0 while the back holds 10, so a
    // queued frame cannot share storage that the sender overwrites.
    frame.getValues()[0] = 10.0f;
    control.push(frame, nullptr);
    ASSERT_EQ(output.queue.size(), 2u);
    EXPECT_EQ(output.queue.front().getValues()[0], 0.0f);
    EXPECT_EQ(output.queue.back().getValues()[0], 10.0f);
}

TEST(LayerProtocolTest, DrainingTheOutputWithTakeOldestAllocatesNothingInSteadyState)
{
    InputLayer input;
    ControlLayer control;
    OutputLayer output;
    input.targets = {&control};
    control.targets = {&output};
    auto frame = makeTensor({1, 64, 1}, [](int i) { return static_cast<float>(i); });
    Tensor<float> taken;
    // Each round pushes one frame, takes one and drops its block, so the queue stays short and the
    // block is free before the next push. Holding on to it could force a new allocation.
    for (int warmUp = 0; warmUp < 3; ++warmUp)
    {
        input.push(frame, nullptr);
        ASSERT_TRUE(output.takeOldest(taken));
        taken.data.reset();
    }
    const auto before = vo::getThreadAllocationCounters().allocations;
    for (int i = 0; i < 10; ++i)
    {
        input.push(frame, nullptr);
        ASSERT_TRUE(output.takeOldest(taken));
        EXPECT_EQ(taken.getValues()[63], 63.0f);
        taken.data.reset();
    }
    EXPECT_EQ(vo::getThreadAllocationCounters().allocations - before, 0u);
    EXPECT_FALSE(output.takeOldest(taken));
}

TEST(LayerProtocolTest, UndrainedOutputQueueIsBounded)
{
    OutputLayer output;
    auto frame = makeTensor({1, 1, 1}, [](int) { return 0.0f; });
    // Ten pushes over the limit drop the ten oldest frames, values 0 to 9, so the front holds 10.
    for (std::size_t i = 0; i < OutputLayer::maxQueuedTensors + 10; ++i)
    {
        // Comes before the write because this same tensor was handed to the queue; a shared block
        // would give the queued frames the new value.
        frame.ensureUnique();
        frame.getValues()[0] = static_cast<float>(i);
        output.push(frame, nullptr);
    }
    EXPECT_EQ(output.queue.size(), OutputLayer::maxQueuedTensors);
    EXPECT_EQ(output.queue.front().getValues()[0], 10.0f);
    output.reset();
    EXPECT_TRUE(output.queue.empty());
}

TEST(LayerProtocolTest, ControlLayerAddsItsOffset)
{
    ControlLayer control;
    ProbeLayer probe;
    control.targets = {&probe};
    const auto frame = makeTensor({1, 5, 1}, [](int i) { return 0.25f * static_cast<float>(i); });
    // Pushed before setOffset, so it must arrive unchanged; the offset acts only on later pushes.
    control.push(frame, nullptr);
    control.setOffset(-0.02f);
    control.push(frame, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(probe.received[0].getValues()[i], frame.getValues()[i]) << "index " << i;
        EXPECT_FLOAT_EQ(probe.received[1].getValues()[i], frame.getValues()[i] - 0.02f) << "index " << i;
    }
    EXPECT_EQ(probe.senders[1], &control);
}

TEST(LayerProtocolTest, TensorsWhoseShapeOutgrowsTheirBlockAreRefused)
{
    auto frame = makeTensor({1, 4, 1}, [](int) { return 1.0f; });
    // Only the shape grows, while the block was made for 4 values. 400 positions of one channel
    // would otherwise suit the 1 x 1 convolution, so its refusal has to come from checking the
    // shape against the block.
    frame.shape = {1, 400, 1};
    ReLULayer relu;
    ControlLayer control;
    ConvLayer conv(makeTensor({1, 1, 1, 1}, [](int) { return 1.0f; }), Tensor<float>(), 1, 1, 1, 1, 0);
    for (BaseLayer* layer : std::initializer_list<BaseLayer*>{&relu, &control, &conv})
        EXPECT_THROW(layer->push(frame, nullptr), std::invalid_argument);
}

} // namespace
} // namespace morvane::neural
