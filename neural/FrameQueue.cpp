/*
 * Keeps frames in a ring of reusable tensors, where head marks the oldest and count says how many
 * follow it, wrapping at the end of slots. Dropping frames only moves these indices, so the blocks
 * stay ready for later appends.
 */
#include "neural/FrameQueue.h"

#include "core/vo/VectorOperations.h"

#include <algorithm>

namespace morvane::neural
{

FrameQueue::FrameQueue(int maximum) noexcept : maxFrames(std::max(maximum, 1)) {}

void FrameQueue::popFront() noexcept
{
    head = (head + 1) % static_cast<int>(slots.size());
    --count;
}

void FrameQueue::clear() noexcept
{
    head = 0;
    count = 0;
}

void FrameQueue::setMaxFrames(int maximum) noexcept
{
    maxFrames = std::max(maximum, 1);
}

void FrameQueue::grow()
{
    const auto capacity = static_cast<int>(slots.size());
    // Doubles from a start of 4 up to the bound: with maxFrames 6 the capacities are 4, then 6.
    const auto newCapacity = std::min(std::max(capacity * 2, 4), maxFrames);
    std::vector<Tensor<float>> grown(static_cast<std::size_t>(newCapacity));
    for (int i = 0; i < count; ++i)
        grown[static_cast<std::size_t>(i)] = std::move(slots[static_cast<std::size_t>((head + i) % capacity)]);
    // Slots that held no frame keep their blocks for reuse.
    for (int i = count; i < capacity; ++i)
        grown[static_cast<std::size_t>(i)] = std::move(slots[static_cast<std::size_t>((head + i) % capacity)]);
    slots = std::move(grown);
    head = 0;
}

void FrameQueue::pushBack(float const* values, int positions, int channels)
{
    // Making room first leaves count below maxFrames, so a grow that follows gains at least one
    // slot.
    while (count >= maxFrames)
        popFront();
    if (count == static_cast<int>(slots.size()))
        grow();
    auto& slot = slots[static_cast<std::size_t>((head + count) % static_cast<int>(slots.size()))];
    slot.ensureShape(1, positions, channels);
    slot.ensureUnique();
    vo::copy(values, slot.getValues(), positions * channels);
    ++count;
}

} // namespace morvane::neural
