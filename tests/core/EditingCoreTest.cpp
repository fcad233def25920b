#include "core/editing/EditingCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace editing = morvane::editing;
namespace properties = morvane::editing::properties;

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

TEST(EditingCore, CacheFolderWithoutHomeUsesThePasswordDatabaseOrNothing)
{
    const auto folder = editing::resolveCacheFolder(nullptr, nullptr);
    if (!folder.empty())
    {
        EXPECT_EQ(folder.front(), '/');
        EXPECT_TRUE(folder.ends_with("/.cache/Morvane/"));
    }
    EXPECT_EQ(editing::resolveCacheFolder(nullptr, ""), folder);
}

TEST(EditingCore, CreateCacheFolderMakesMissingParentAndIgnoresFailures)
{
    const auto root = std::filesystem::temp_directory_path() / ("editing-core-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const auto folder = root / ".cache" / "Morvane";
    editing::createCacheFolder(folder.string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    editing::createCacheFolder(folder.string() + "/");
    editing::createCacheFolder("/proc/no-such-place/x/Morvane/");
    editing::createCacheFolder("");
    std::filesystem::remove_all(root);
}

TEST(EditingCore, GlobalContainerHoldsTheCacheFolderAndNoLanguageYet)
{
    auto& container = properties::_gPropertiesContainer;
    EXPECT_EQ(&container, &properties::globalPropertiesContainer());
    const auto expected = editing::resolveCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    EXPECT_EQ(container.getProperty<std::string>(properties::cacheFolderPropertyId, ""), expected);
    EXPECT_EQ(container.getProperty<editing::UILanguage>(properties::languagePropertyId, editing::UILanguage::English),
              editing::UILanguage::English);
}
