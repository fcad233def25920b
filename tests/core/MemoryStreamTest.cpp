/*
 * Checks a growable byte buffer that is read and written through a single position. Its length
 * counts the bytes written so far, while getBytes() exposes the whole storage, which may be
 * larger. Reads deliver at most what lies between position and length, and writes extend both when
 * they pass the end. Seeking alone never changes the length.
 */
#include "core/files/MemoryStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>

using morvane::files::MemoryStream;

namespace
{
// Gives 1 to 10, with no zero among them, so copied bytes can be told from zero-filled ones.
std::array<std::uint8_t, 10> tenBytes()
{
    std::array<std::uint8_t, 10> data{};
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    return data;
}
} // namespace

TEST(MemoryStream, NewStreamIsEmpty)
{
    MemoryStream stream;
    EXPECT_EQ(stream.getPosition(), 0);
    EXPECT_EQ(stream.getLength(), 0);
    EXPECT_TRUE(stream.getBytes().empty());
    // A marker value: a read that delivers nothing must leave the buffer as it was.
    std::uint8_t byte = 0x5a;
    EXPECT_EQ(stream.read(&byte, 1), 0);
    EXPECT_EQ(byte, 0x5a);
}

TEST(MemoryStream, WriteGrowsByNeededSizePlusReserveOnlyWhenFull)
{
    MemoryStream stream;
    const auto data = tenBytes();
    EXPECT_EQ(stream.write(data.data(), 10), 10);
    EXPECT_EQ(stream.getLength(), 10);
    EXPECT_EQ(stream.getPosition(), 10);
    // 10 needed bytes plus a reserve of 1024.
    EXPECT_EQ(stream.getBytes().size(), 1034u);

    // Small writes within the reserve do not reallocate.
    const auto* storage = stream.getData();
    // 100 more writes reach 10 + 1000 = 1010 bytes, still below 1034, so the data pointer must
    // stay the same.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(stream.write(data.data(), 10), 10);
    EXPECT_EQ(stream.getData(), storage);
    EXPECT_EQ(stream.getLength(), 1010);
    EXPECT_EQ(stream.getBytes().size(), 1034u);

    // 1010 + 30 = 1040 exceeds 1034, so storage grows again, to the needed size plus a new reserve
    // and not by doubling.
    const std::array<std::uint8_t, 30> larger{};
    ASSERT_EQ(stream.write(larger.data(), 30), 30);
    EXPECT_EQ(stream.getBytes().size(), 1040u + 1024u);
}

TEST(MemoryStream, ReadDeliversWhatRemainsAndStopsAtTheEnd)
{
    MemoryStream stream;
    const auto data = tenBytes();
    stream.write(data.data(), 10);

    ASSERT_TRUE(stream.setPosition(0));
    std::array<std::uint8_t, 20> buffer{};
    EXPECT_EQ(stream.read(buffer.data(), 20), 10);
    EXPECT_EQ(stream.getPosition(), 10);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));

    stream.setPosition(0);
    EXPECT_EQ(stream.read(buffer.data(), 6), 6);
    // After six of ten bytes only four remain. The refill shows that the read stops there and
    // leaves buffer[4] alone.
    buffer.fill(0xee);
    EXPECT_EQ(stream.read(buffer.data(), 8), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer[static_cast<std::size_t>(i)], data[static_cast<std::size_t>(6 + i)]) << i;
    EXPECT_EQ(buffer[4], 0xee);

    EXPECT_EQ(stream.read(buffer.data(), 8), 0);
    // A negative count delivers nothing, like a read at the end.
    EXPECT_EQ(stream.read(buffer.data(), -3), 0);
}

TEST(MemoryStream, SeekPastEndKeepsLengthAndWriteZeroFillsTheGap)
{
    MemoryStream stream;
    const auto data = tenBytes();
    stream.write(data.data(), 10);

    // Going past the end is allowed; the length stays 10 until something is written there.
    ASSERT_TRUE(stream.setPosition(50));
    EXPECT_EQ(stream.getLength(), 10);
    EXPECT_EQ(stream.getPosition(), 50);
    std::uint8_t byte = 0x77;
    EXPECT_EQ(stream.read(&byte, 1), 0);
    EXPECT_EQ(byte, 0x77);

    // One byte at offset 50 makes the length 51, and offsets 10 to 49, never written, must read as
    // zero.
    ASSERT_EQ(stream.write(&byte, 1), 1);
    EXPECT_EQ(stream.getLength(), 51);
    for (int i = 10; i < 50; ++i)
        EXPECT_EQ(stream.getData()[i], 0) << i;
    EXPECT_EQ(stream.getData()[50], 0x77);
    // A refused seek leaves the position where the last write put it.
    EXPECT_FALSE(stream.setPosition(-1));
    EXPECT_EQ(stream.getPosition(), 51);
}

TEST(MemoryStream, OverwriteInsideKeepsLength)
{
    MemoryStream stream;
    const auto data = tenBytes();
    stream.write(data.data(), 10);
    // Writing two bytes at offset 2 ends at 4, inside the ten, so only the position moves and the
    // byte at 4 keeps its value.
    stream.setPosition(2);
    const std::uint8_t patch[] = {0xaa, 0xbb};
    stream.write(patch, 2);
    EXPECT_EQ(stream.getLength(), 10);
    EXPECT_EQ(stream.getPosition(), 4);
    EXPECT_EQ(stream.getData()[2], 0xaa);
    EXPECT_EQ(stream.getData()[4], data[4]);
}

TEST(MemoryStream, ConstructedFromBytesReadsThemFromTheStart)
{
    const auto data = tenBytes();
    MemoryStream stream(data.data(), data.size());
    EXPECT_EQ(stream.getLength(), 10);
    EXPECT_EQ(stream.getPosition(), 0);
    std::array<std::uint8_t, 10> buffer{};
    EXPECT_EQ(stream.read(buffer.data(), 10), 10);
    EXPECT_EQ(buffer, data);
}

TEST(MemoryStream, ClearEmptiesButKeepsStorageAndZeroGap)
{
    MemoryStream stream;
    const auto data = tenBytes();
    stream.write(data.data(), 10);
    const auto* storage = stream.getData();
    stream.clear();
    EXPECT_EQ(stream.getLength(), 0);
    EXPECT_EQ(stream.getPosition(), 0);
    EXPECT_EQ(stream.getData(), storage);
    std::uint8_t byte = 0x42;
    // The kept storage still holds 1 to 5 in front of the new byte. The write has to clear them,
    // or old contents would reappear inside the new length.
    stream.setPosition(5);
    stream.write(&byte, 1);
    EXPECT_EQ(stream.getLength(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stream.getData()[i], 0) << i;
}
