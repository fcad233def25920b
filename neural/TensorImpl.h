/*
 * Turns shapes and stream records into tensors whose block covers the element count of the shape.
 * Shapes given by code pass checkedElementCount(), while record shapes meet tighter limits in
 * read(); both are checked before the block is allocated, so attachBlockFor() takes its count as
 * it is. Shape and capacity are separate: a block may hold more than the shape needs and may be
 * shared. A writer therefore calls ensureShape() first and ensureUnique() second, then fills the
 * values.
 */
#pragma once

#include "core/files/ByteOrder.h"
#include "core/files/InputStream.h"
#include "core/vo/VectorOperations.h"
#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace morvane::neural
{
namespace tensor_detail
{
// 64-bit product of the dimensions; -1 for a negative dimension.
template <typename Iterator>
std::int64_t elementCountOf(Iterator begin, Iterator end) noexcept
{
    std::int64_t product = 1;
    if (begin == end)
        return 0;
    for (auto it = begin; it != end; ++it)
    {
        if (*it < 0)
            return -1;
        product *= *it;
        // Leaving as soon as the product passes the int32 maximum keeps the next multiplication
        // inside 64 bits, since both factors then stay below 2^31. For {65536, 65536, 4} the
        // result is 4294967296 and the 4 is not looked at; callers only need to learn that the
        // limit was passed.
        if (product > std::numeric_limits<std::int32_t>::max())
            return product;
    }
    return product;
}

template <typename Iterator>
std::int64_t checkedElementCount(Iterator begin, Iterator end)
{
    const auto count = elementCountOf(begin, end);
    if (count < 0)
        throw std::length_error("tensor shape has a negative dimension");
    if (count > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("tensor shape exceeds the int32 element range");
    return count;
}
} // namespace tensor_detail

template <typename T>
Tensor<T>::Tensor(std::vector<int> const& newShape)
{
    const auto count = tensor_detail::checkedElementCount(newShape.begin(), newShape.end());
    shape = newShape;
    attachBlockFor(count);
}

template <typename T>
Tensor<T>::Tensor(std::initializer_list<int> newShape)
{
    const auto count = tensor_detail::checkedElementCount(newShape.begin(), newShape.end());
    shape.assign(newShape.begin(), newShape.end());
    attachBlockFor(count);
}

template <typename T>
Tensor<T>::Tensor(std::shared_ptr<files::InputStream> const& stream)
{
    if (stream == nullptr)
        throw std::invalid_argument("tensor record: no stream");
    read(*stream);
}

template <typename T>
Tensor<T>::Tensor(files::InputStream& stream)
{
    read(stream);
}

template <typename T>
void Tensor<T>::read(files::InputStream& stream)
{
    static_assert(std::is_same_v<T, float>, "Tensor records store float32 elements.");

    std::uint8_t rankByte = 0;
    if (!stream.readUInt8(rankByte))
        throw model_stream::EndOfModelFile("tensor record: stream ends before the rank");
    // Byte 0xFF becomes −1 here, so rank bytes from 128 up are refused as negative.
    const int rank = static_cast<std::int8_t>(rankByte);
    if (rank < 0)
        throw std::length_error("tensor record: negative rank");
    if (rank > maxRecordRank)
        throw std::length_error("tensor record: rank too large");

    std::vector<int> dimensions(static_cast<std::size_t>(rank));
    for (auto& dimension : dimensions)
    {
        std::int32_t value = 0;
        if (!stream.readInt32(value))
            throw model_stream::EndOfModelFile("tensor record: stream ends inside the dimensions");
        if (value < 0)
            throw std::length_error("tensor record: negative dimension");
        dimension = value;
    }

    const auto count = rank == 0 ? 0 : tensor_detail::elementCountOf(dimensions.begin(), dimensions.end());
    if (count > maxRecordElements)
        throw std::length_error("tensor record: too many elements");
    // Comparing with the remaining bytes before the block is attached keeps a short stream from
    // causing a large allocation. The product cannot overflow: at most 16777216 elements × 4 bytes
    // is 67108864, which also fits the int passed to readExact.
    if (count * static_cast<std::int64_t>(sizeof(float)) > stream.getRemaining())
        throw model_stream::EndOfModelFile("tensor record: more elements than the stream holds");

    shape = std::move(dimensions);
    // A record without elements ends with a shape and no block, unlike the shape constructors,
    // which attach a block of 0 elements.
    data.reset();
    if (count <= 0)
        return;

    attachBlockFor(count);
    if (!stream.readExact(data->values, static_cast<int>(count * static_cast<std::int64_t>(sizeof(float)))))
        throw model_stream::EndOfModelFile("tensor record: stream ends inside the elements");
    if constexpr (std::endian::native == std::endian::big)
        for (std::int64_t i = 0; i < count; ++i)
            data->values[i] =
                files::byte_order::loadLittleEndian<float>(reinterpret_cast<unsigned char const*>(data->values + i));
}

template <typename T>
std::int32_t Tensor<T>::getElementCount() const noexcept
{
    const auto count = tensor_detail::elementCountOf(shape.begin(), shape.end());
    // The constructors and ensureShape refuse shapes outside this range.
    return count < 0 || count > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(count);
}

template <typename T>
void Tensor<T>::attachBlockFor(std::int64_t elementCount)
{
    data = std::allocate_shared<TensorData<T>>(vo::AlignedAllocator<TensorData<T>>(),
                                               static_cast<std::int32_t>(elementCount));
}

template <typename T>
void Tensor<T>::ensureShape(std::vector<int> const& newShape)
{
    const auto count = tensor_detail::checkedElementCount(newShape.begin(), newShape.end());
    // The capacity is compared, not the old shape: a block of 24 elements serves {2, 3, 3}, which
    // needs 18, and stays. Replacing the block before the shape means a failed allocation leaves
    // the tensor as it was.
    if (data == nullptr || data->count < count)
        attachBlockFor(count);
    shape.assign(newShape.begin(), newShape.end());
}

template <typename T>
void Tensor<T>::ensureShape(std::initializer_list<int> newShape)
{
    const auto count = tensor_detail::checkedElementCount(newShape.begin(), newShape.end());
    if (data == nullptr || data->count < count)
        attachBlockFor(count);
    shape.assign(newShape.begin(), newShape.end());
}

template <typename T>
void Tensor<T>::ensureShape(int frames, int positions, int channels)
{
    ensureShape({frames, positions, channels});
}

template <typename T>
void Tensor<T>::ensureUnique()
{
    if (!isShared())
        return;
    auto copy = std::allocate_shared<TensorData<T>>(vo::AlignedAllocator<TensorData<T>>(), data->count);
    // Copies the block's full capacity, not just the shape's elements, so a later ensureShape()
    // can still grow within it.
    vo::copy(data->values, copy->values, data->count);
    data = std::move(copy);
}

template <typename T>
void Tensor<T>::setToZero()
{
    // Writes straight into the block, so with a shared block the other holders see the zeros too;
    // elements beyond the shape keep their values.
    if constexpr (std::is_same_v<T, float>)
        vo::setToZero(getValues(), getElementCount());
    else
        std::fill_n(getValues(), getElementCount(), T{});
}

} // namespace morvane::neural
