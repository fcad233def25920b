// The help pages: well-formed, self-contained (no scripts, nothing remote, links only to
// files beside the page in the bundle), and naming every control of the editor in the
// page's language.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// These codes are also the folder names of the pages and the endings of the .loc files; Japanese
// is "jp" here.
char const* const helpLanguages[] = {"en", "de", "fr", "es", "it", "zh-hans", "zh-hant", "jp"};

/** The names the editor shows for its controls (labels, group titles, button texts and,
    for the buttons without text, their tooltips), as English source texts. */
char const* const controlNames[] = {
    // Reverb estimation
    "Reverb Estimation", "Voice", "Other", "Voice detection sensitivity", "Reverb time", "Estimate reverb time",
    "Input reverb level",
    // Early reflections
    "Early Reflections", "Learn", "Enable ER curve", "ER mode",
    // Output mix and display
    "Spectral smoothing", "Enable dry signal", "Output dry level", "Enable reverb signal", "Output reverb level",
    "Difference", "Emphasis", "Input", "Output", "Reverberation",
    // Header bar
    "Undo last changes", "Redo changes", "Load A settings", "Load B settings", "Copy settings", "Display menu",
    "Load previous preset", "Load next preset", "Search for presets", "Show available presets",
    // Preferences page
    "UI language", "Show tooltips",
    // Knob captions (two lines in the editor), the host's names of the buttons' parameters
    "Sensitivity (%)", "Reverb\ntime (sec)", "Reverb\nlevel (dB)", "Dry\nlevel (dB)", "Spectral\nsmoothing (%)",
    "Residual mode", "Enable emphasis filter", "Processing mode"};

/** A caption as one line of prose: a word broken with a hyphen is joined, a line break becomes
    a space, or nothing after a Chinese or Japanese character. */
juce::String oneLine(juce::String const& caption)
{
    juce::String line;
    auto const text = caption.replace("-\n", "");
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] != '\n')
            line += juce::String::charToString(text[i]);
        else if (i == 0 || text[i - 1] < 0x2E80)
            line += " ";
    }
    return line;
}

juce::File helpSource()
{
    return juce::File(QUELLUM_SOURCE_DIR).getChildFile("resources/Help");
}

juce::File bundleHelp(juce::String const& language)
{
    return juce::File(QUELLUM_BINARY_DIR "/vst3/VST3/Quellum 3.vst3/Contents/Resources/Quellum 3/Help")
        .getChildFile(language);
}

juce::String collapsed(juce::String const& text)
{
    return juce::StringArray::fromTokens(text, " \t\r\n", "").joinIntoString(" ").trim();
}

// Lists the element itself, then its descendants in document order. The pointers refer into the
// tree and do not own anything.
void collectElements(juce::XmlElement const& element, std::vector<juce::XmlElement const*>& all)
{
    all.push_back(&element);
    for (auto const* child : element.getChildIterator())
        collectElements(*child, all);
}

// root owns the tree that elements points into, so the list is valid only as long as root is.
// Moving a Page is fine, because the tree stays where it is on the heap.
struct Page
{
    std::unique_ptr<juce::XmlElement> root;
    juce::String error;
    std::vector<juce::XmlElement const*> elements;
};

Page readPage(juce::File const& file)
{
    Page page;
    juce::XmlDocument document(file);
    // Parsing happens in this call, so the error text is read after it. When parsing fails, root
    // is null and elements stays empty.
    page.root = document.getDocumentElement();
    page.error = document.getLastParseError();
    if (page.root != nullptr)
        collectElements(*page.root, page.elements);
    return page;
}

/** What a link of the page is allowed to be: an anchor of the page itself, or the name of
    a file beside it (no folder, no scheme, no way up). Returns the file name, or empty for
    an anchor; sets problem otherwise. */
juce::String linkedFile(Page const& page, juce::String const& target, juce::String& problem)
{
    // Anchors are looked up among the id attributes of the whole page, so the elements have to be
    // collected first. The result is empty even when the anchor is missing; problem alone tells
    // the two apart.
    if (target.startsWithChar('#'))
    {
        bool found = false;
        for (auto const* element : page.elements)
            found = found || element->getStringAttribute("id") == target.substring(1);
        if (!found)
            problem = "anchor without target: " + target;
        return {};
    }
    // A colon rules out schemes such as https: and file:, the slashes rule out folders, and a
    // leading dot rules out "..". The name is returned even when it is refused, so callers check
    // problem first.
    if (target.isEmpty() || target.containsAnyOf("/\\:?#") || target.startsWithChar('.'))
        problem = "not a file beside the page: " + target;
    return target;
}

TEST(HelpPages, EveryPageIsWellFormedSelfContainedAndNamesEveryControl)
{
    for (char const* language : helpLanguages)
    {
        SCOPED_TRACE(language);
        auto const file = helpSource().getChildFile(language).getChildFile("quellum3.html");
        auto const page = readPage(file);
        ASSERT_NE(page.root, nullptr) << file.getFullPathName() << ": " << page.error;
        EXPECT_TRUE(page.error.isEmpty()) << page.error;
        EXPECT_EQ(page.root->getTagName(), "html");
        EXPECT_TRUE(page.root->getStringAttribute("lang").isNotEmpty());

        int stylesheets = 0;
        juce::String bodyText;
        for (auto const* element : page.elements)
        {
            auto const tag = element->getTagName().toLowerCase();
            EXPECT_FALSE(tag == "script" || tag == "iframe" || tag == "object" || tag == "embed" || tag == "base")
                << "<" << tag << ">";
            for (int i = 0; i < element->getNumAttributes(); ++i)
            {
                auto const name = element->getAttributeName(i).toLowerCase();
                EXPECT_FALSE(name.startsWith("on")) << "script attribute " << name;
                EXPECT_FALSE(name == "style" && element->getAttributeValue(i).containsIgnoreCase("url("));
                if (name != "href" && name != "src")
                    continue;
                juce::String problem;
                auto const target = linkedFile(page, element->getAttributeValue(i), problem);
                EXPECT_TRUE(problem.isEmpty()) << problem;
                if (problem.isEmpty() && target.isNotEmpty())
                {
                    EXPECT_TRUE(bundleHelp(language).getChildFile(target).existsAsFile())
                        << target << " is not beside the page in the bundle";
                }
            }
            if (tag == "link")
            {
                EXPECT_EQ(element->getStringAttribute("rel"), "stylesheet");
                ++stylesheets;
            }
            if (tag == "body")
                bodyText = collapsed(element->getAllSubText());
        }
        EXPECT_EQ(stylesheets, 1);

        juce::LocalisedStrings const translations(
            juce::File(QUELLUM_SOURCE_DIR)
                .getChildFile("resources/Localization/Quellum3_" + juce::String(language) + ".loc"),
            false);
        for (char const* control : controlNames)
        {
            auto const name =
                oneLine(juce::String(language) == "en" ? juce::String(control) : translations.translate(control));
            EXPECT_TRUE(bodyText.contains(collapsed(name))) << "the page does not name \"" << name << "\"";
        }
    }
}

TEST(HelpPages, BundleHoldsEachLanguagesPageIndexStylesheetAndScreenshot)
{
    // Checked once in the source folder. The copy in each language folder is compared with this
    // text below, so the result holds for them as well.
    auto const stylesheet = helpSource().getChildFile("help.css").loadFileAsString();
    EXPECT_FALSE(stylesheet.containsIgnoreCase("url(") || stylesheet.containsIgnoreCase("@import"))
        << "the stylesheet loads nothing else";
    for (char const* language : helpLanguages)
    {
        SCOPED_TRACE(language);
        auto const folder = bundleHelp(language);
        auto const page = helpSource().getChildFile(language).getChildFile("quellum3.html").loadFileAsString();
        EXPECT_EQ(folder.getChildFile("quellum3.html").loadFileAsString(), page);
        // The same page is also stored as index.html, so both names have to hold the same text.
        EXPECT_EQ(folder.getChildFile("index.html").loadFileAsString(), page);
        EXPECT_EQ(folder.getChildFile("help.css").loadFileAsString(), stylesheet);
        // The screenshot in the page's language where there is one, else the English one.
        auto const ownScreenshot = helpSource().getChildFile(language).getChildFile("editor.png");
        auto const screenshot = ownScreenshot.existsAsFile() ? ownScreenshot : helpSource().getChildFile("editor.png");
        EXPECT_TRUE(folder.getChildFile("editor.png").hasIdenticalContentTo(screenshot))
            << screenshot.getFullPathName();
    }
}

// Runs linkedFile() on a small page built in memory with a single id, "tips", to show that the
// check used above really refuses links.
TEST(HelpPages, LinkCheckRefusesWhatLeavesThePage)
{
    Page page;
    page.root = juce::parseXML("<html><body><h2 id=\"tips\"/></body></html>");
    collectElements(*page.root, page.elements);
    struct Case
    {
        char const* target;
        bool allowed;
    };
    Case const cases[] = {{"#tips", true},
                          {"help.css", true},
                          {"#missing", false},
                          {"../en/a.html", false},
                          {"https://x.org/a.css", false},
                          {"img/editor.png", false},
                          {"file:editor.png", false},
                          {"", false}};
    // Only problem matters here; the returned name is ignored. "file:editor.png" fails on the
    // colon, "img/editor.png" on the slash, and "#missing" because no element has that id.
    for (auto const& c : cases)
    {
        juce::String problem;
        linkedFile(page, c.target, problem);
        EXPECT_EQ(problem.isEmpty(), c.allowed) << c.target;
    }
}

} // namespace
