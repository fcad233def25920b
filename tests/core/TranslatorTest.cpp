/*
 * Checks that a Translator returns text unchanged until a function is installed, then applies that
 * function until cleared, and that functions can be replaced while another thread translates.
 */
#include "core/editing/Localization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using morvane::localization::Translator;

TEST(Translator, EmptyTranslatorReturnsTheTextAndInstalledOneTranslates)
{
    Translator translator;
    EXPECT_FALSE(translator);
    EXPECT_EQ(translator("Off"), "Off");
    translator.set([](std::string const& text) { return text == "Off" ? std::string("Aus") : text; });
    EXPECT_TRUE(translator);
    EXPECT_EQ(translator("Off"), "Aus");
    EXPECT_EQ(translator("On"), "On");
    translator.clear();
    EXPECT_EQ(translator("Off"), "Off");
    // The global translator passes text through here, which relies on other tests clearing what
    // they install.
    EXPECT_EQ(morvane::localization::g_translator("Invalid"), "Invalid");
}

TEST(Translator, ReplacingWhileOtherThreadsTranslateIsSafe)
{
    Translator translator;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            const auto text = translator("On");
            // The original text can appear only before the first replacement; afterwards odd
            // rounds give "Ein" and even rounds "Marche".
            EXPECT_TRUE(text == "On" || text == "Ein" || text == "Marche") << text;
            reads.fetch_add(1);
        }
    });
    // Replacements go on until the reader has translated many times meanwhile, so the two
    // always overlap, however late the reader starts.
    for (int i = 0; i < 2000 || reads.load() < 2000; ++i)
        translator.set(
            [i](std::string const& text) { return text == "On" ? std::string(i % 2 ? "Ein" : "Marche") : text; });
    stop = true;
    // The reader uses the local translator and counters by reference, so it must end before they
    // are destroyed.
    reader.join();
}
