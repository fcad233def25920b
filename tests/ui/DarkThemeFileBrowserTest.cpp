// The file dialogs under the dark theme: the file names, the path box and the file-name box
// are drawn readably (the contrast of their text against their own background).

#include "GuiTest.h"
#include "tools/common/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>

namespace
{

double luminance(juce::Colour c)
{
    auto const channel = [](juce::uint8 v) {
        double const s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}

/** The highest contrast ratio (1 to 21) of any pixel of area against its most common colour,
    which is taken as the background. */
double textContrast(juce::Image const& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt(x, y).getARGB()];
    if (counts.empty())
        return 1.0;
    auto background = counts.begin()->first;
    for (auto const& [argb, n] : counts)
        if (n > counts[background])
            background = argb;
    double const b = luminance(juce::Colour(background));
    double best = 1.0;
    for (auto const& entry : counts)
    {
        double const l = luminance(juce::Colour(entry.first));
        best = std::max(best, (std::max(l, b) + 0.05) / (std::min(l, b) + 0.05));
    }
    return best;
}

class DarkThemeFileBrowserTest : public GuiTest
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(folder.createDirectory());
        for (auto const* name : {"Small room.xml", "Hall.xml", "Voice-over.xml"})
            ASSERT_TRUE(folder.getChildFile(name).replaceWithText("<preset/>"));
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        GuiTest::TearDown();
    }
};

TEST_F(DarkThemeFileBrowserTest, FileNamesPathAndFileNameAreReadable)
{
    juce::WildcardFileFilter const filter("*.xml", "*", "Presets");
    juce::FileBrowserComponent browser(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                       folder, &filter, nullptr);
    browser.setSize(520, 320);
    browser.setFileName("Small room");

    // The folder is read on a background thread; the list shows it once told.
    auto* list = dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
    ASSERT_NE(list, nullptr);
    quellum::tools::pumpMessagesUntil(
        [list] { return list->getModel() != nullptr && list->getModel()->getNumRows() >= 3; }, 60000);
    ASSERT_EQ(list->getModel()->getNumRows(), 3);
    list->deselectAllRows();

    // Over the dialog's own background, as the chooser window shows it.
    auto image = blankImage(browser.getWidth(), browser.getHeight(),
                            theme->findColour(juce::ResizableWindow::backgroundColourId));
    {
        juce::Graphics g(image);
        browser.paintEntireComponent(g, true);
    }
    auto const boundsIn = [&](juce::Component const* c) {
        return browser.getLocalArea(c->getParentComponent(), c->getBounds()).reduced(2);
    };
    juce::Component const* pathBox = nullptr;
    juce::Component const* nameBox = nullptr;
    for (auto* child : browser.getChildren())
    {
        if (dynamic_cast<juce::ComboBox*>(child) != nullptr)
            pathBox = child;
        if (dynamic_cast<juce::TextEditor*>(child) != nullptr)
            nameBox = child;
    }
    ASSERT_NE(pathBox, nullptr);
    ASSERT_NE(nameBox, nullptr);

    struct Case
    {
        char const* part;
        juce::Rectangle<int> area;
    };
    // The name column only: past the file icon, before the size and date.
    auto const listArea = boundsIn(list);
    auto const rows = listArea.withHeight(3 * list->getRowHeight())
                          .withTrimmedLeft(2 * list->getRowHeight())
                          .withWidth(listArea.getWidth() / 2);
    for (auto const& c : {Case{"file names", rows}, Case{"path box", boundsIn(pathBox)},
                          Case{"file-name box", boundsIn(nameBox)}})
    {
        EXPECT_GE(textContrast(image, c.area), 4.5) << c.part;
    }
}

} // namespace
