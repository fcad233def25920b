#pragma once

#include "neural/TensorData.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace morvane::files
{
class InputStream;
}

namespace morvane::neural
{

/** A small value type for network activations, weights and parameters.

    Copying shares the storage block; a writer makes its own tensor private with
    ensureUnique() first (copy-on-write made explicit). Layout is row-major, last index
    fastest; activations are [T, F, C] (frames, frequency positions, channels).

    Used by one thread at a time; only the shared-pointer reference counts are atomic. */
template <typename T>
class Tensor
{
public:
    /** Largest element count a tensor record from a stream may declare. */
    static constexpr std::int64_t maxRecordElements = std::int64_t{1} << 24;

    /** Largest rank a tensor record from a stream may declare. */
    static constexpr int maxRecordRank = 16;

    /** No block and an empty shape. Allocates nothing. */
    Tensor() = default;

    /** Copies the shape and attaches a new block of exactly its element count (a block of
        0 elements for an empty shape). Values are not initialised.
        Allocates: the block. Throws std::length_error for a negative dimension or an element
        count beyond the int32 range. */
    explicit Tensor(std::vector<int> const& shape);

    /** As above, from a braced list of dimensions. */
    explicit Tensor(std::initializer_list<int> shape);

    /** Reads one tensor record: int8 rank, rank int32 dimensions, then the float32 elements
        row-major when every dimension is positive (rank 0 or a zero dimension: no elements,
        no block). The record comes from outside: a negative rank or dimension, a rank above
        maxRecordRank or more than maxRecordElements elements throw std::length_error before
        anything is allocated; more element bytes than the stream still holds, or a stream
        that ends inside the record, throw model_stream::EndOfModelFile (a length_error).
        Allocates: the shape and the block. */
    explicit Tensor(std::shared_ptr<files::InputStream> const& stream);

    /** Reads a tensor record from a stream reference (see the shared-pointer form). */
    explicit Tensor(files::InputStream& stream);

    Tensor(Tensor const&) = default;
    Tensor(Tensor&&) noexcept = default;
    Tensor& operator=(Tensor const&) = default;
    Tensor& operator=(Tensor&&) noexcept = default;

    /** Product of the dimensions; 0 for an empty shape. Allocates nothing. */
    [[nodiscard]] std::int32_t getElementCount() const noexcept;

    /** The element pointer of the block; nullptr without a block. */
    [[nodiscard]] T* getValues() const noexcept { return data != nullptr ? data->values : nullptr; }

    /** Dimension i, or 0 when the shape has no dimension i. */
    [[nodiscard]] int getDimension(std::size_t i) const noexcept { return i < shape.size() ? shape[i] : 0; }

    /** True when another tensor shares the block. */
    [[nodiscard]] bool isShared() const noexcept { return data != nullptr && data.use_count() > 1; }

    /** Sets the shape. A present block whose count is at least the new element count stays
        (contents untouched, even when shared); otherwise a new block of exactly the new
        element count replaces it (contents not carried over; other holders keep the old one).
        Allocates: only when the block is missing or too small (the shape vector itself
        reuses its capacity). Throws std::length_error as the shape constructor does. */
    void ensureShape(std::vector<int> const& newShape);

    /** As above, from a braced list; allocates nothing when the block and the shape's
        capacity suffice. */
    void ensureShape(std::initializer_list<int> newShape);

    /** Three-dimensional form for activations [frames, positions, channels]; allocates
        nothing when the block and the shape's capacity suffice. */
    void ensureShape(int frames, int positions, int channels);

    /** Gives this tensor a private block: when the block is shared, replaces it with a copy
        of all its `count` values. Allocates: only when the block is shared. */
    void ensureUnique();

    /** Sets every element of the shape to zero. Allocates nothing. */
    void setToZero();

    /** The storage block; empty when the tensor has no block. */
    std::shared_ptr<TensorData<T>> data;

    /** The dimensions, outermost first. */
    std::vector<int> shape;

private:
    void attachBlockFor(std::int64_t elementCount);
    void read(files::InputStream& stream);
};

} // namespace morvane::neural

#include "neural/TensorImpl.h"
