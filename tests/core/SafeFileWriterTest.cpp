/*
 * Checks that SafeFileWriter either replaces a file completely or leaves the old one in place with
 * no temporary beside it. Tests write through a small helper, then inspect the contents, the
 * permissions and the folder listing. Failures are provoked with pipes, devices and folders as
 * targets, and with a tiny tmpfs mounted over the scratch folder that is filled up or made
 * read-only.
 */
#include "core/files/SafeFileWriter.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using morvane::files::SafeFileWriter;

namespace
{

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string contents(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write(fs::path const& path, std::string const& bytes, std::string& reason)
{
    return SafeFileWriter::write(path.string(), bytes.data(), bytes.size(), reason);
}

/** The names in folder, to see that no temporary file stays behind. */
std::string listing(fs::path const& folder)
{
    // Names are followed by a space and come in no defined order, so an exact comparison works
    // only for a folder with one entry.
    std::string names;
    for (auto const& entry : fs::directory_iterator(folder))
        names += entry.path().filename().string() + " ";
    return names;
}

class SafeFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("safefilewriter-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void TearDown() override
    {
        // Unmounting has to come first: a mount point cannot be removed, and on the read-only
        // filesystem nothing inside it could be deleted either.
        if (mounted)
            ::umount(folder.c_str());
        fs::remove_all(folder);
    }

    /** Mounts a tmpfs of 64 KiB on the folder; false when this process may not mount. */
    bool mountSmallFilesystem()
    {
        // The mount hides whatever the folder held, so tests call this before writing anything. On
        // failure errno is left for the skip message.
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        mounted = true;
        return true;
    }

    fs::path folder;
    bool mounted = false;
};

} // namespace

TEST_F(SafeFileWriterTest, ReplacesTheFileWholeAndKeepsItsPermissions)
{
    auto const file = folder / "preset.xml";
    std::string reason;
    ASSERT_TRUE(write(file, "first", reason)) << reason;
    // Owner-only access differs from what a new file usually gets, so a replacement that did not
    // carry the mode over would show up below.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write(file, "second, longer", reason)) << reason;
    EXPECT_EQ(contents(file), "second, longer");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(listing(folder), "preset.xml ");
}

TEST_F(SafeFileWriterTest, WritesThroughALinkToItsTarget)
{
    fs::create_directories(folder / "dotfiles");
    auto const target = folder / "dotfiles" / "settings";
    // Closed at the end of the statement, so the old text is on disk before the link is written
    // through.
    std::ofstream(target) << "old";
    // A relative link, as dotfile managers make them, and one that dangles.
    fs::create_symlink("dotfiles/settings", folder / "link");
    // The target does not exist but its folder does, so the write can create it. Both link texts
    // are relative to the folder of the link, not to the working directory.
    fs::create_symlink("dotfiles/fresh", folder / "dangling");
    std::string reason;
    ASSERT_TRUE(write(folder / "link", "new", reason)) << reason;
    ASSERT_TRUE(write(folder / "dangling", "created", reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(contents(folder / "dotfiles" / "fresh"), "created");
    // A path that is neither a link nor an existing file comes back unchanged.
    EXPECT_EQ(SafeFileWriter::resolveTarget((folder / "plain").string()), (folder / "plain").string());
}

TEST_F(SafeFileWriterTest, NeverReplacesWhatIsNoRegularFile)
{
    // Opening a pipe for writing blocks while nobody reads it, so the refusal has to come before
    // any such open or the test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", folder / "device");
    fs::create_directory(folder / "folder");
    for (char const* name : {"pipe", "device", "folder"})
    {
        SCOPED_TRACE(name);
        std::string reason;
        EXPECT_FALSE(write(folder / name, "x", reason));
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Only the total length is compared, because directory order is undefined; a leftover
    // temporary would make it longer.
    EXPECT_EQ(listing(folder).size(), std::string("pipe device folder ").size());
}

TEST_F(SafeFileWriterTest, AFullFilesystemKeepsTheOldFileAndLeavesNoTemporary)
{
    // Mounting needs privileges, so in an ordinary run this test is skipped and does not count as
    // evidence.
    if (!mountSmallFilesystem())
        GTEST_SKIP() << "mounting a 64 KiB tmpfs is not permitted here (" << std::strerror(errno)
                     << "); run as root to test a full filesystem";
    auto const file = folder / "preset.xml";
    std::string const old(8192, 'o');
    std::string reason;
    ASSERT_TRUE(write(file, old, reason)) << reason;

    // More than the free space, then anything at all once a filler has taken every block.
    EXPECT_FALSE(write(file, std::string(128 << 10, 'n'), reason));
    // 128 KiB is twice the whole filesystem, so the write fails however little the old file uses.
    // The reason must be the system's own text for the error.
    EXPECT_EQ(reason, std::strerror(ENOSPC));
    EXPECT_EQ(contents(file), old);
    EXPECT_EQ(listing(folder), "preset.xml ");

    {
        // The inner scope closes the filler before the next write. The loop offers 64 * 4096
        // bytes, or 256 KiB, four times the capacity, and ends early once the stream fails.
        std::ofstream filler(folder / "filler", std::ios::binary);
        std::string const block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i)
            filler << block;
    }
    EXPECT_FALSE(write(file, "tiny", reason));
    EXPECT_EQ(contents(file), old);
    // The filler is listed too, so this looks for the temporary's suffix instead of comparing the
    // whole listing.
    EXPECT_EQ(listing(folder).find(".tmp"), std::string::npos) << listing(folder);
}

TEST_F(SafeFileWriterTest, AReadOnlyFolderKeepsTheOldFile)
{
    if (!mountSmallFilesystem())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno)
                     << "); run as root to test a read-only folder";
    auto const file = folder / "preset.xml";
    std::string reason;
    // The old file has to be written while the filesystem still accepts writes; the remount below
    // keeps its contents.
    ASSERT_TRUE(write(file, "old", reason)) << reason;
    // Read-only for root too: the filesystem, not the permission bits.
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0) << std::strerror(errno);
    EXPECT_FALSE(write(file, "new", reason));
    // The text for EROFS shows that the write failed because of the read-only filesystem and not
    // for some other reason.
    EXPECT_EQ(reason, std::strerror(EROFS));
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(listing(folder), "preset.xml ");
}
