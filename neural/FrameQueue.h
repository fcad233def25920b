#pragma once

#include "neural/Tensor.h"

#include <vector>

namespace morvane::neural
{

/** A first-in first-out queue of single frames [1, F, C] whose storage is reused: each slot
    keeps its own block, so a steady state that enqueues and dequeues allocates nothing.

    The queue holds at most maxFrames frames; appending to a full queue drops the oldest frame
    first, so a graph whose branches never balance cannot grow memory without bound.
    One thread at a time. */
class FrameQueue
{
public:
    /** Default bound on queued frames. */
    static constexpr int defaultMaxFrames = 512;

    /** An empty queue. Allocates nothing. */
    explicit FrameQueue(int maxFrames = defaultMaxFrames) noexcept;

    /** Number of queued frames. */
    [[nodiscard]] int size() const noexcept { return count; }

    /** True when no frame is queued. */
    [[nodiscard]] bool empty() const noexcept { return count == 0; }

    /** The oldest frame. Precondition: not empty. */
    [[nodiscard]] Tensor<float>& front() noexcept { return slots[static_cast<std::size_t>(head)]; }

    /** The newest frame. Precondition: not empty. */
    [[nodiscard]] Tensor<float>& back() noexcept
    {
        return slots[static_cast<std::size_t>((head + count - 1) % static_cast<int>(slots.size()))];
    }

    /** Drops the oldest frame (its slot keeps its storage). Precondition: not empty. */
    void popFront() noexcept;

    /** Appends a frame [1, positions, channels] holding a copy of positions × channels values.
        Allocates: only when the queue grows beyond its previous peak, or when a frame handed
        on earlier from the reused slot is still held elsewhere. */
    void pushBack(float const* values, int positions, int channels);

    /** Drops every frame; slots keep their storage. Allocates nothing. */
    void clear() noexcept;

    /** Sets the bound on queued frames (at least 1). Allocates nothing; a queue holding more
        frames drops its oldest on the next append. */
    void setMaxFrames(int maximum) noexcept;

    /** The bound on queued frames. */
    [[nodiscard]] int getMaxFrames() const noexcept { return maxFrames; }

private:
    void grow();

    std::vector<Tensor<float>> slots;
    int head = 0;
    int count = 0;
    int maxFrames;
};

} // namespace morvane::neural
