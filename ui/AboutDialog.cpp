/*
 * Builds a fixed-layout about box whose children are all created and placed in the constructor and
 * whose background is drawn in paint. The name and version labels start with placeholder text that
 * the owner replaces, the version through setVersion and the name through the label itself. The
 * theme is lent to the component as its look-and-feel, so it has to be created before it is
 * attached and detached before it is destroyed. A click on OK only changes visibility; the dialog
 * stays alive until its owner deletes it.
 */
#include "ui/AboutDialog.h"

#include "UiArtwork.h"
#include "ui/SteelTheme.h"

namespace
{
std::unique_ptr<juce::Label> makeLabel(juce::Component& parent, char const* componentName, juce::Font const& font,
                                       juce::Justification justification, juce::Rectangle<int> bounds)
{
    // The parent only shows the label and does not own it, so the caller must keep the returned
    // pointer for as long as the label is wanted.
    auto label = std::make_unique<juce::Label>(componentName);
    label->setEditable(false);
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    label->setFont(font);
    label->setJustificationType(justification);
    label->setBounds(bounds);
    parent.addAndMakeVisible(*label);
    return label;
}

// The maker's typeface where it is installed; elsewhere (Linux rarely has it) the default
// sans-serif, since the framework draws nothing with a face it cannot find.
juce::Font makerFont(float height, int style)
{
    // The font list is searched once, on the first call, and the answer is kept until the program
    // ends.
    static const bool installed = juce::Font::findAllTypefaceNames().contains("Segoe UI");
    return juce::Font(installed ? juce::String("Segoe UI") : juce::Font::getDefaultSansSerifFontName(), height, style);
}
} // namespace

AboutDialog::AboutDialog()
{
    okButton = std::make_unique<juce::TextButton>("okButton");
    okButton->setButtonText(juce::translate("OK"));
    okButton->setBounds(288, 200, 94, 24);
    okButton->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFFFFDA73));
    okButton->setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFFFDA73));
    addAndMakeVisible(*okButton);
    okButton->addListener(this);

    versionLabel = makeLabel(*this, "versionLabel", juce::Font(15.0f, juce::Font::plain),
                             juce::Justification::centredLeft, {16, 112, 368, 24});
    copyrightLabel = makeLabel(*this, "copyrightLabel", juce::Font(14.0f, juce::Font::plain),
                               juce::Justification::topLeft, {16, 192, 256, 40});
    makerLabel = makeLabel(*this, "morvaneLabel", makerFont(26.0f, juce::Font::bold), juce::Justification::bottomLeft,
                           {16, 32, 368, 32});
    nameLabel = makeLabel(*this, "morvaneLabel", makerFont(48.0f, juce::Font::plain), juce::Justification::centredLeft,
                          {13, 64, 371, 48});
    makerLabel->setText(juce::translate("Morvane"), juce::dontSendNotification);
    // The "#" texts are placeholders that stay visible until the owner sets the real ones.
    nameLabel->setText(juce::translate("#NAME"), juce::dontSendNotification);

    theme = std::make_unique<SteelTheme>();
    // The children have no look-and-feel of their own, so they take this one through their parent.
    setLookAndFeel(theme.get());
    logo = juce::Drawable::createFromImageData(UiArtwork::AboutDialog_logoWaves_svg,
                                               UiArtwork::AboutDialog_logoWaves_svgSize);

    versionLabel->setText(juce::translate("#VERSION"), juce::dontSendNotification);
    copyrightLabel->setText(
        juce::translate(juce::CharPointer_UTF8("Copyright \xc2\xa9 2026 Morvane.\nAll rights reserved.")),
        juce::dontSendNotification);
    setSize(dialogWidth, dialogHeight);
}

void AboutDialog::setVersion(juce::String const& version)
{
    // Only the word is translated, so "1.2" reads "Version 1.2" in English. Each call replaces the
    // whole text, including the placeholder.
    versionLabel->setText(juce::translate("Version") + " " + version, juce::dontSendNotification);
}

AboutDialog::~AboutDialog()
{
    setLookAndFeel(nullptr);
    // The listener has to be removed while the button still exists, so this comes before the
    // resets.
    okButton->removeListener(this);
    nameLabel.reset();
    makerLabel.reset();
    copyrightLabel.reset();
    versionLabel.reset();
    okButton.reset();
    logo.reset();
    theme.reset();
}

void AboutDialog::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    // A failed SVG load leaves this pointer null and the box simply stays white. The logo area
    // overlaps the maker and name labels, which remain readable because child components are
    // painted after their parent.
    if (logo != nullptr)
        SteelTheme::drawStretched(g, *logo, {48.0f, 20.0f, 352.0f, 100.0f}, 1.0f);
}

void AboutDialog::resized() {}

void AboutDialog::buttonClicked(juce::Button* button)
{
    if (button != okButton.get())
        return;
    // Hiding instead of deleting keeps the button alive while its own callback is still running.
    if (auto* window = getParentComponent())
        window->setVisible(false);
    else
        setVisible(false);
}
