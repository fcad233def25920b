/*
 * Checks how numbers, strings and byte blocks are read from a stream, with a memory stream as the
 * source. Numbers have a fixed width and are stored low byte first; strings and blocks are
 * preceded by a four-byte count. The two kinds fail differently: a number cut short returns false
 * and leaves the caller's variable alone, while a bad count throws std::length_error.
 */
#include "core/files/InputStream.h"

#include "core/files/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

using morvane::files::MemoryStream;

namespace
{
// Callers pass a temporary vector that is gone before the first read, so the stream must hold its
// own bytes.
MemoryStream streamOf(std::vector<std::uint8_t> const& bytes)
{
    return MemoryStream(bytes.data(), bytes.size());
}
} // namespace

TEST(InputStream, ReadStringReturnsExactlyTheCountedBytes)
{
    // Four count bytes and three characters put the position at 7, with the z left unread.
    auto stream = streamOf({3, 0, 0, 0, 'a', 'b', 'c', 'z'});
    EXPECT_EQ(stream.readString(), "abc");
    EXPECT_EQ(stream.getPosition(), 7);

    // The count alone ends the string, not a zero byte. The expected value needs its explicit
    // length, or the literal would stop after the a.
    auto withZero = streamOf({3, 0, 0, 0, 'a', 0, 'c'});
    EXPECT_EQ(withZero.readString(), std::string("a\0c", 3));

    auto empty = streamOf({0, 0, 0, 0});
    EXPECT_EQ(empty.readString(), "");
}

TEST(InputStream, ReadStringRefusesBadLengthsWithLengthError)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The count is signed: four 0xff bytes are -1, and 0xff 0xff 0xff 0x7f is 2147483647 with a
    // single byte behind it. The last two cases do not even hold a whole count.
    const Case cases[] = {
        {"negative", {0xff, 0xff, 0xff, 0xff, 'a'}},
        {"most negative", {0, 0, 0, 0x80}},
        {"beyond remaining", {4, 0, 0, 0, 'a', 'b', 'c'}},
        {"huge", {0xff, 0xff, 0xff, 0x7f, 'a'}},
        {"count cut off", {3, 0}},
        {"nothing", {}},
    };
    for (auto const& c : cases)
    {
        auto stream = streamOf(c.bytes);
        EXPECT_THROW(stream.readString(), std::length_error) << c.what;
        // A new stream, since the refused read may have moved the position of the first.
        auto blockStream = streamOf(c.bytes);
        EXPECT_THROW(blockStream.readByteBlock(), std::length_error) << c.what;
    }
}

TEST(InputStream, TypedValuesRoundTripLittleEndian)
{
    MemoryStream stream;
    ASSERT_TRUE(stream.writeInt32(-2));
    ASSERT_TRUE(stream.writeUInt32(0xdeadbeefu));
    ASSERT_TRUE(stream.writeUInt64(0x96a005eb045dd0afull));
    ASSERT_TRUE(stream.writeInt64(std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(stream.writeFloat(0.5f));
    ASSERT_TRUE(stream.writeDouble(-1.25));
    ASSERT_TRUE(stream.writeUInt8(7));
    ASSERT_TRUE(stream.writeString("hi"));
    const std::uint8_t block[] = {9, 8};
    ASSERT_TRUE(stream.writeByteBlock(block, 2));

    // The first three values fill 4 + 4 + 8 = 16 bytes; -2 appears as fe ff ff ff.
    const std::vector<std::uint8_t> head(stream.getData(), stream.getData() + 16);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0xfe, 0xff, 0xff, 0xff, 0xef, 0xbe, 0xad, 0xde, 0xaf, 0xd0, 0x5d, 0x04,
                                               0xeb, 0x05, 0xa0, 0x96}));

    // Reads and writes share one position, which now stands at the end.
    stream.setPosition(0);
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    float f = 0;
    double d = 0;
    std::uint8_t u8 = 0;
    EXPECT_TRUE(stream.readInt32(i32));
    EXPECT_TRUE(stream.readUInt32(u32));
    EXPECT_TRUE(stream.readUInt64(u64));
    EXPECT_TRUE(stream.readInt64(i64));
    EXPECT_TRUE(stream.readFloat(f));
    EXPECT_TRUE(stream.readDouble(d));
    EXPECT_TRUE(stream.readUInt8(u8));
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u32, 0xdeadbeefu);
    EXPECT_EQ(u64, 0x96a005eb045dd0afull);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    // 0.5 and -1.25 are exact in binary, so equality is the right test.
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(d, -1.25);
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(stream.readString(), "hi");
    EXPECT_EQ(stream.readByteBlock(), (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(stream.getRemaining(), 0);
}

TEST(InputStream, ShortTypedReadReportsFalseAndKeepsTheValue)
{
    auto stream = streamOf({1, 2, 3});
    std::int32_t value = 42;
    EXPECT_FALSE(stream.readInt32(value));
    EXPECT_EQ(value, 42);
    float f = 1.5f;
    EXPECT_FALSE(stream.readFloat(f));
    EXPECT_EQ(f, 1.5f);
    // A failed read does not put the leftover bytes back: after the two attempts none of the three
    // remains.
    EXPECT_EQ(stream.getRemaining(), 0);
}

TEST(InputStream, RemainingIsZeroPastTheEnd)
{
    auto stream = streamOf({1, 2, 3});
    EXPECT_EQ(stream.getRemaining(), 3);
    stream.setPosition(100);
    // Clamped at zero instead of giving 3 - 100 = -97.
    EXPECT_EQ(stream.getRemaining(), 0);
}
