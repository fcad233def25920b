#pragma once

#include "core/vo/AlignedMemory.h"

#include <cstdint>
#include <limits>
#include <new>

namespace morvane::neural
{

/** One storage block of a tensor: `count` uninitialised elements from the vector layer's
    64-byte aligned pool. Shared by every tensor copied from the same source; released with
    the last of them. Not copyable. */
template <typename T>
class TensorData
{
public:
    /** Allocates count elements (nothing for 0). Values are not initialised.
        Allocates: the block (pooled). Throws std::bad_alloc when count is negative or the
        memory cannot be had. */
    explicit TensorData(std::int32_t elementCount) : count(elementCount)
    {
        if (elementCount < 0)
            throw std::bad_alloc();
        values = static_cast<T*>(vo::alignedAllocate(static_cast<std::size_t>(elementCount) * sizeof(T)));
    }

    ~TensorData() { vo::alignedFree(values); }

    TensorData(TensorData const&) = delete;
    TensorData& operator=(TensorData const&) = delete;

    /** Number of elements the block holds (its capacity). */
    std::int32_t count = 0;

    /** The elements; nullptr for a block of 0 elements. */
    T* values = nullptr;
};

} // namespace morvane::neural
