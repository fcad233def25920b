/*
 * Checks that RegularFile's problem, open and read agree on which paths they accept and on the
 * reason they give otherwise. One table pairs a way of creating a path with the expected reason,
 * and a single loop puts each path through the three calls in turn. The paths live in a
 * per-process scratch folder that is emptied before and after the test.
 */
#include "core/files/RegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using morvane::files::RegularFile;

namespace
{

class RegularFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("regularfile-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the link to
    // /dev/zero goes and the device stays.
    void TearDown() override { fs::remove_all(folder); }

    static void writeBytes(fs::path const& path, std::string const& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before its size is examined.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path folder;
};

} // namespace

TEST_F(RegularFileTest, OnlyARegularFileWithinTheLimitIsOpenedOrRead)
{
    // The limit is inclusive: 16 bytes are accepted and 17 are refused.
    constexpr long long limit = 16;
    struct Case
    {
        char const* name;
        std::function<void(fs::path const&)> make;
        char const* reason; // empty: accepted
    };
    Case const cases[] = {
        {"small file", [](fs::path const& p) { writeBytes(p, "model"); }, ""},
        {"file of exactly the limit", [](fs::path const& p) { writeBytes(p, std::string(limit, 'x')); }, ""},
        {"link to a small file",
         [this](fs::path const& p) {
             writeBytes(folder / "real", "model");
             fs::create_symlink(folder / "real", p);
         },
         ""},
        {"empty file", [](fs::path const& p) { writeBytes(p, ""); }, ""},
        {"missing", [](fs::path const&) {}, "no such file"},
        {"dangling link", [this](fs::path const& p) { fs::create_symlink(folder / "nowhere", p); }, "no such file"},
        {"one byte too many", [](fs::path const& p) { writeBytes(p, std::string(limit + 1, 'x')); },
         "larger than 16 bytes"},
        // An open of a pipe without a writer blocks for ever.
        {"pipe", [](fs::path const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file (a pipe)"},
        // A read of /dev/zero never ends.
        {"link to /dev/zero", [](fs::path const& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file (a device)"},
        {"folder", [](fs::path const& p) { fs::create_directory(p); }, "a folder, not a file"},
    };
    int index = 0;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new name per case keeps one case's file, link or pipe out of the way of the next.
        auto const path = folder / ("case" + std::to_string(index++));
        c.make(path);
        std::string const expected = c.reason;

        auto const problem = RegularFile::problem(path.string(), limit);
        EXPECT_EQ(problem.value_or(""), expected);

        std::string reason;
        auto const stream = RegularFile::open(path.string(), limit, reason);
        EXPECT_EQ(stream != nullptr, expected.empty());
        EXPECT_EQ(stream ? "" : reason, expected);

        std::string bytes = "untouched";
        // Drops what open left behind, so the checks below see only what read reports.
        reason.clear();
        bool const read = RegularFile::read(path.string(), limit, bytes, reason);
        EXPECT_EQ(read, expected.empty());
        EXPECT_EQ(read ? "" : reason, expected);
        if (read)
        {
            // file_size follows links, so the linked case is measured by its target.
            EXPECT_EQ(static_cast<long long>(bytes.size()), fs::file_size(path));
            ASSERT_NE(stream, nullptr);
            // Asks for one byte more than the file holds: for "model" the request is 6 and the
            // result must be 5, so a short count marks the end of the file. An empty file gives 0.
            std::string streamed(bytes.size() + 1, '\0');
            EXPECT_EQ(stream->read(streamed.data(), static_cast<int>(streamed.size())), static_cast<int>(bytes.size()));
            EXPECT_EQ(streamed.substr(0, bytes.size()), bytes);
        }
        else
        {
            // A refused read must leave the caller's buffer alone.
            EXPECT_EQ(bytes, "untouched");
        }
        // Also holds for accepted files, where reason must not read as a missing file.
        EXPECT_EQ(RegularFile::isMissing(reason), expected == "no such file");
    }
}
