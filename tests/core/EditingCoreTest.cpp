#include "core/editing/EditingCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace editing = morvane::editing;
namespace properties = morvane::editing::properties;
namespace fs = std::filesystem;

namespace
{
fs::path scratchFolder(std::string const& name)
{
    auto const root = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

int permissions(fs::path const& path)
{
    struct stat status
    {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

/** Sets an environment variable for the lifetime of the object (unset for nullopt). */
class ScopedEnvironment
{
public:
    ScopedEnvironment(char const* name, std::optional<std::string> const& value) : variable(name)
    {
        if (char const* old = std::getenv(name))
            previous = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv(variable, previous->c_str(), 1);
        else
            ::unsetenv(variable);
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    char const* variable;
    std::optional<std::string> previous;
};
} // namespace

TEST(EditingCore, CacheFolderFollowsXdgThenHome)
{
    struct Case
    {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/cache/u", "/home/x", "/var/cache/u/Morvane/"},     {"/var/cache/u/", "/home/x", "/var/cache/u/Morvane/"},
        {nullptr, "/home/x", "/home/x/.cache/Morvane/"},          {"", "/home/x/", "/home/x/.cache/Morvane/"},
        {"relative/cache", "/home/x", "/home/x/.cache/Morvane/"}, {nullptr, "/", "/.cache/Morvane/"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(editing::resolveCacheFolder(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
}

TEST(EditingCore, CacheFolderWithoutHomeComesFromThePasswordDatabase)
{
    // What the password database says for this user: its home without trailing slashes, or
    // nothing at all for a user without an entry.
    passwd const* entry = ::getpwuid(::getuid());
    std::string home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string const expected = home.empty() ? "" : (home == "/" ? "" : home) + "/.cache/Morvane/";

    EXPECT_EQ(editing::resolveCacheFolder(nullptr, nullptr), expected);
    EXPECT_EQ(editing::resolveCacheFolder(nullptr, ""), expected);
}

TEST(EditingCore, CreateCacheFolderMakesMissingParentAndIgnoresFailures)
{
    auto const root = scratchFolder("editing-core");
    mode_t const previousMask = ::umask(022);
    auto const folder = root / ".cache" / "Morvane";
    editing::createCacheFolder(folder.string() + "/");
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(permissions(folder.parent_path()), 0700) << "a cache parent it creates is private";
    EXPECT_EQ(permissions(folder), 0755);

    // An existing folder is kept as it is, with what it holds.
    std::ofstream(folder / "kept") << "x";
    EXPECT_NO_THROW(editing::createCacheFolder(folder.string() + "/"));
    EXPECT_TRUE(fs::exists(folder / "kept"));

    // Failures change nothing and throw nothing: a parent that is a file, a parent that cannot
    // be made.
    std::ofstream(root / "plain-file") << "x";
    EXPECT_NO_THROW(editing::createCacheFolder((root / "plain-file" / "Morvane").string() + "/"));
    EXPECT_TRUE(fs::is_regular_file(root / "plain-file"));
    EXPECT_NO_THROW(editing::createCacheFolder("/proc/no-such-place/x/Morvane/"));
    EXPECT_FALSE(fs::exists("/proc/no-such-place"));
    // No folder at all makes nothing in the working directory either: a private one, since the
    // shared one changes while other tests run beside this one.
    auto const working = root / "working";
    fs::create_directories(working);
    auto const previousWorking = fs::current_path();
    fs::current_path(working);
    EXPECT_NO_THROW(editing::createCacheFolder(""));
    fs::current_path(previousWorking);
    EXPECT_TRUE(fs::is_empty(working));

    ::umask(previousMask);
    fs::remove_all(root);
}

// The global container is set up when the program loads, so each case runs in a fresh
// process (a re-executed copy of this test binary, which runs this test again up to the
// case's EXPECT_EXIT) with the environment of the case.
TEST(EditingCore, GlobalContainerIsSetUpAtLoadFromTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One fixed folder per build, so that the re-executed copy sees the same paths; only the
    // parent clears it, the copy checks what its own start-up made there.
    fs::path const root = fs::path(QUELLUM_BINARY_DIR) / "editing-core-global";
    if (!testing::internal::InDeathTestChild())
        fs::remove_all(root);
    struct Case
    {
        std::optional<std::string> xdgCacheHome;
        std::string expected;
    };
    Case const cases[] = {
        {(root / "xdg").string(), (root / "xdg" / "Morvane").string() + "/"},
        {std::nullopt, (root / "home" / ".cache" / "Morvane").string() + "/"},
    };
    for (auto const& c : cases)
    {
        ScopedEnvironment xdg("XDG_CACHE_HOME", c.xdgCacheHome);
        ScopedEnvironment home("HOME", (root / "home").string());
        fs::create_directories(root / "home");
        EXPECT_EXIT(
            {
                auto& container = properties::_gPropertiesContainer;
                auto const folder = container.getProperty<std::string>(properties::cacheFolderPropertyId, "");
                // Nothing stores a language before the shell does: the caller's default comes back.
                auto const language = container.getProperty<editing::UILanguage>(properties::languagePropertyId,
                                                                                 editing::UILanguage::Japanese);
                std::fprintf(stderr, "cache folder \"%s\", language %d\n", folder.c_str(), static_cast<int>(language));
                std::exit(&container == &properties::globalPropertiesContainer() && folder == c.expected &&
                                  fs::is_directory(folder) && language == editing::UILanguage::Japanese
                              ? 0
                              : 1);
            },
            testing::ExitedWithCode(0), "")
            << "expected the cache folder " << c.expected << ", created at load, and no language";
    }
    fs::remove_all(root);
}
