/*
 * Checks how Tensor shares, reuses and replaces its data block, and how it reads tensor records
 * from a stream. Copies point to one block until ensureUnique separates them, so a holder must
 * call it before writing. Where a step must not allocate, the test compares the thread's
 * allocation counter before and after.
 */
#include "neural/Tensor.h"

#include "tests/support/ModelFileBuilder.h"
#include "core/vo/AlignedMemory.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane::neural
{
namespace
{
using testing::ModelFileBuilder;

std::uint64_t allocationsSince(std::uint64_t before)
{
    // The counter belongs to the calling thread, so the earlier reading must come from the same
    // thread, directly before the step under test.
    return vo::getThreadAllocationCounters().allocations - before;
}

// A tensor built from an empty shape owns a block with count 0, unlike one read from a record
// without elements, whose block is null.
TEST(TensorTest, EmptyShapeHasABlockOfZeroElements)
{
    Tensor<float> t(std::vector<int>{});
    EXPECT_EQ(t.getElementCount(), 0);
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.data->count, 0);
}

TEST(TensorTest, CopiesShareTheBlockUntilEnsureUnique)
{
    Tensor<float> b({2, 3});
    for (int i = 0; i < 6; ++i)
        b.getValues()[i] = static_cast<float>(i);
    Tensor<float> a = b;
    EXPECT_EQ(a.data, b.data);
    a.ensureUnique();
    ASSERT_NE(a.data, b.data);
    a.getValues()[0] = 42.0f;
    EXPECT_EQ(b.getValues()[0], 0.0f);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(a.getValues()[i], static_cast<float>(i)) << "index " << i;
}

TEST(TensorTest, EnsureUniqueOnSoleOwnerAllocatesNothing)
{
    Tensor<float> a({1, 8, 2});
    auto* values = a.getValues();
    const auto before = vo::getThreadAllocationCounters().allocations;
    a.ensureUnique();
    EXPECT_EQ(allocationsSince(before), 0u);
    EXPECT_EQ(a.getValues(), values);
}

TEST(TensorTest, EnsureShapeKeepsALargeEnoughBlockAndReplacesASmallOne)
{
    Tensor<float> a({1, 8, 2});
    auto* block = a.data.get();
    const auto before = vo::getThreadAllocationCounters().allocations;
    // 8 elements fit in the block of 16, so the block stays and its count remains 16. Growing back
    // to 16 is then free as well.
    a.ensureShape({1, 4, 2});
    a.ensureShape(1, 8, 2);
    EXPECT_EQ(allocationsSince(before), 0u);
    EXPECT_EQ(a.data.get(), block);
    EXPECT_EQ(a.data->count, 16);

    Tensor<float> small({1, 4, 2});
    small.getValues()[0] = 5.0f;
    Tensor<float> kept = small;
    // 16 elements do not fit in 8, so this tensor gets a new block, while the copy keeps the old
    // one and its values.
    small.ensureShape({2, 4, 2});
    EXPECT_EQ(small.data->count, 16);
    EXPECT_NE(small.data, kept.data);
    EXPECT_EQ(kept.data->count, 8);
    EXPECT_EQ(kept.getValues()[0], 5.0f);
}

TEST(TensorTest, ShapesOutsideTheIntRangeAreRefused)
{
    // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and look like an empty tensor.
    EXPECT_THROW(Tensor<float>({65536, 65536}), std::length_error);
    EXPECT_THROW(Tensor<float>({2, -1}), std::length_error);
    Tensor<float> t;
    EXPECT_THROW(t.ensureShape({1 << 20, 1 << 12}), std::length_error);
}

TEST(TensorTest, RecordsReadShapeAndValues)
{
    ModelFileBuilder file;
    file.tensor({2, 3}, {1, 2, 3, 4, 5, 6}).int8(99);
    auto stream = file.stream();
    Tensor<float> t(std::static_pointer_cast<files::InputStream>(stream));
    EXPECT_EQ(t.shape, (std::vector<int>{2, 3}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.getValues()[i], static_cast<float>(i + 1)) << "index " << i;
    // One rank byte, two 4-byte dimensions and six 4-byte floats make 33 bytes. The extra 99 must
    // stay unread.
    EXPECT_EQ(stream->getPosition(), 1 + 8 + 24);
}

TEST(TensorTest, RecordsWithoutElementsHaveNoBlock)
{
    for (auto const& shape : {std::vector<int>{}, std::vector<int>{4, 0}})
    {
        ModelFileBuilder file;
        file.tensor(shape).int8(99);
        auto stream = file.stream();
        Tensor<float> t(*stream);
        EXPECT_EQ(t.data, nullptr);
        EXPECT_EQ(t.shape, shape);
        EXPECT_EQ(t.getElementCount(), 0);
        EXPECT_EQ(stream->getPosition(), 1 + 4 * static_cast<long long>(shape.size())) << "rank " << shape.size();
    }
}

TEST(TensorTest, BadRecordsFailWithoutAllocatingTheirBlock)
{
    struct Case
    {
        char const* what;
        ModelFileBuilder file;
    };
    std::vector<Case> cases;
    cases.push_back({"negative rank", ModelFileBuilder().int8(-1)});
    // The product of -4 and -4 is a harmless-looking 16, so each dimension has to be checked by
    // itself.
    cases.push_back({"negative dimension", ModelFileBuilder().int8(2).int32(-4).int32(-4)});
    cases.push_back({"rank cut off", ModelFileBuilder()});
    cases.push_back({"dimensions cut off", ModelFileBuilder().int8(3).int32(2)});
    cases.push_back({"elements cut off", ModelFileBuilder().int8(1).int32(4).float32(1).float32(2)});
    // 2^30 elements fit in an int, but just one float follows, so the size must be refused before
    // a block is requested.
    cases.push_back({"huge element count", ModelFileBuilder().int8(2).int32(1 << 15).int32(1 << 15).float32(1)});
    cases.push_back({"product beyond int32", ModelFileBuilder().int8(3).int32(1 << 20).int32(1 << 20).int32(1 << 20)});
    cases.push_back({"rank far too large", ModelFileBuilder().int8(120)});
    for (auto& c : cases)
    {
        auto stream = c.file.stream();
        const auto before = vo::getThreadAllocationCounters().allocations;
        // Braces are needed here: with parentheses the statement would declare a pointer called
        // stream instead of reading from it.
        EXPECT_THROW(Tensor<float>{*stream}, std::length_error) << c.what;
        EXPECT_EQ(allocationsSince(before), 0u) << c.what;
    }
}

} // namespace
} // namespace morvane::neural
