/*
 * Checks a binary file stream by writing small files and reading them back, and by provoking
 * failures. Integers take four bytes, and a string is stored as a four-byte length followed by its
 * characters. Most failures show as false or 0, but readString throws std::length_error.
 */
#include "core/files/FileStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

using morvane::files::FileStream;

namespace
{
// The process id keeps test runs that overlap from using the same file.
std::filesystem::path scratchFile(char const* name)
{
    return std::filesystem::temp_directory_path() /
           (std::string("filestream-") + std::to_string(::getpid()) + "-" + name);
}
} // namespace

TEST(FileStream, WritesThenReadsBackWithLengthAndPosition)
{
    const auto path = scratchFile("roundtrip");
    {
        FileStream out(path.string(), "wb");
        ASSERT_TRUE(out.isOpen());
        EXPECT_TRUE(out.writeInt32(5));
        EXPECT_TRUE(out.writeString("model"));
        out.flush();
        // 4 bytes for the integer, 4 for the string length and 5 for "model" make 13.
        EXPECT_EQ(out.getPosition(), 13);
    }
    {
        FileStream in(path.string(), "rb");
        ASSERT_TRUE(in.isOpen());
        EXPECT_EQ(in.getLength(), 13);
        std::int32_t value = 0;
        EXPECT_TRUE(in.readInt32(value));
        EXPECT_EQ(value, 5);
        EXPECT_EQ(in.getRemaining(), 9);
        EXPECT_EQ(in.readString(), "model");

        std::array<char, 4> buffer{};
        EXPECT_EQ(in.read(buffer.data(), 4), 0);
        EXPECT_TRUE(in.setPosition(4));
        EXPECT_EQ(in.read(buffer.data(), 4), 4);
        // Position 4 is the length prefix of "model", stored low byte first. The explicit size 4
        // is needed because the literal contains zero bytes.
        EXPECT_EQ(std::string(buffer.data(), 4), std::string("\x05\0\0\0", 4));
        in.close();
        EXPECT_FALSE(in.isOpen());
        EXPECT_EQ(in.read(buffer.data(), 4), 0);
        EXPECT_EQ(in.getLength(), 0);
    }
    std::filesystem::remove(path);
}

TEST(FileStream, MissingFileFailsThroughResultsOnly)
{
    FileStream in(scratchFile("does-not-exist").string(), "rb");
    EXPECT_FALSE(in.isOpen());
    char byte = 0;
    EXPECT_EQ(in.read(&byte, 1), 0);
    EXPECT_EQ(in.write(&byte, 1), 0);
    EXPECT_FALSE(in.setPosition(0));
    EXPECT_EQ(in.getLength(), 0);
    EXPECT_THROW(in.readString(), std::length_error);
}

TEST(FileStream, StringLongerThanTheFileIsRefused)
{
    const auto path = scratchFile("short");
    {
        FileStream out(path.string(), "wb");
        // Read as a string, this integer is a length prefix that promises 1000000 characters while
        // only four bytes follow.
        ASSERT_TRUE(out.writeInt32(1000000));
        ASSERT_TRUE(out.writeInt32(0));
    }
    FileStream in(path.string(), "rb");
    EXPECT_THROW(in.readString(), std::length_error);
    std::filesystem::remove(path);
}
