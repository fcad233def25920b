#pragma once

#include "ui/BaseTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The about box: the maker's logo, the product name, the version, the maker name and a rights
    notice above an OK button, in its own steel theme. 400 x 240 with a fixed layout.

    It lives as the content of a dialog window, which owns it; OK hides that window, which
    closes the box. The caller sets the product name on getNameLabel() and the version with
    setVersion() right after construction. Message thread only. */
class AboutDialog : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int dialogWidth = 400;
    static constexpr int dialogHeight = 240;

    /** Makes the children, the steel theme (as this dialog's look-and-feel) and the logo, and
        sizes the dialog, keeping its position. */
    AboutDialog();
    /** Detaches the look-and-feel before the children and the theme go. */
    ~AboutDialog() override;

    /** White, then the logo stretched over (48, 20, 352, 100). */
    void paint(juce::Graphics& g) override;
    /** Nothing: the layout is fixed. */
    void resized() override;
    /** OK hides the window holding the dialog (or the dialog itself when it has no parent). */
    void buttonClicked(juce::Button* button) override;

    /** Shows "Version " (translated) and the version text. */
    void setVersion(juce::String const& version);

    juce::Label& getNameLabel() noexcept { return *nameLabel; }
    juce::Label& getVersionLabel() noexcept { return *versionLabel; }
    juce::Label& getCopyrightLabel() noexcept { return *copyrightLabel; }
    juce::Label& getMakerLabel() noexcept { return *makerLabel; }
    juce::TextButton& getOkButton() noexcept { return *okButton; }
    juce::Drawable const* getLogo() const noexcept { return logo.get(); }
    BaseTheme& getTheme() noexcept { return *theme; }

private:
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<BaseTheme> theme;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> copyrightLabel;
    std::unique_ptr<juce::Label> makerLabel;
    std::unique_ptr<juce::Label> nameLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutDialog)
};
