/*
 * Runs the editor's top bar: it builds the buttons, places them, paints the background and routes
 * clicks. Construction creates the buttons first, then the preset browser and the maker menu,
 * which call back into the bar through their Host interfaces; attach later binds these parts to
 * one editor, and the settings manager is found by casting that editor's processor. A click
 * arrives in buttonClicked, which compares pointers and forwards to the settings manager, the
 * browser or the menu. Layout is split: resized places what hangs on the right edge, updateLayout
 * what also depends on the title, the search state or the standing notice.
 */
#include "editor/ProcessorHeaderComponent.h"

#include "editor/DesktopServices.h"
#include "plugin/ProcessorWrapper.h"
#include "ui/BaseTheme.h"
#include "ui/DarkTheme.h"
#include "ui/FontAwesome.h"

#include "UiArtwork.h"

#include <algorithm>

namespace morvane
{

ProcessorHeaderComponent::ProcessorHeaderComponent()
{
    using Edges = juce::Button::ConnectedEdgeFlags;
    logoButton = std::make_unique<juce::DrawableButton>("logoButton", juce::DrawableButton::ImageFitted);
    // The result is null when the image data can't be parsed, and the button then stays without a
    // picture. The button keeps its own copy of the drawable, so the local one may go out of
    // scope.
    if (auto const logo =
            juce::Drawable::createFromImageData(UiArtwork::MorvaneLogo_svg, UiArtwork::MorvaneLogo_svgSize))
        logoButton->setImages(logo.get());
    logoButton->setTooltip("Morvane");
    addAndMakeVisible(*logoButton);
    logoButton->addListener(this);

    auto const drawing = [](char const* data, int size) { return juce::Drawable::createFromImageData(data, size); };
    auto const glyph = [](char const* name) { return FontAwesome::glyph(name); };

    undoButton = makeIconButton("undoButton", "Undo last changes", Edges::ConnectedOnRight);
    undoButton->setIconDrawable(drawing(UiArtwork::Undo_svg, UiArtwork::Undo_svgSize));
    undoButton->setButtonText("<-");
    redoButton = makeIconButton("redoButton", "Redo changes", Edges::ConnectedOnLeft);
    redoButton->setIconDrawable(drawing(UiArtwork::Redo_svg, UiArtwork::Redo_svgSize));
    redoButton->setButtonText("->");
    aSettingsButton = makeTextButton("aSettingsButton", "Load A settings", "A", Edges::ConnectedOnRight);
    bSettingsButton = makeTextButton("bSettingsButton", "Load B settings", "B", Edges::ConnectedOnLeft);
    copyButton = makeIconButton("copyButton", "Copy settings", Edges::ConnectedOnLeft | Edges::ConnectedOnRight);
    copyButton->setIconText(glyph(FontAwesomeIcons::ARROW_RIGHT));
    menuButton = makeIconButton("menuButton", "Display menu", 0);
    menuButton->setIconDrawable(drawing(UiArtwork::Menu_svg, UiArtwork::Menu_svgSize));
    nextPresetButton = makeIconButton("nextPresetButton", "Load next preset", Edges::ConnectedOnLeft);
    nextPresetButton->setIconText(glyph(FontAwesomeIcons::CHEVRON_RIGHT));
    previousPresetButton = makeIconButton("previousPresetButton", "Load previous preset", Edges::ConnectedOnRight);
    previousPresetButton->setIconText(glyph(FontAwesomeIcons::CHEVRON_LEFT));
    searchPresetButton =
        makeIconButton("searchPresetButton", "Search for presets", Edges::ConnectedOnLeft | Edges::ConnectedOnRight);
    searchPresetButton->setIconText(glyph(FontAwesomeIcons::SEARCH));
    currentPresetButton = makeTextButton("currentPresetButton", "Show available presets", juce::translate("Reset"),
                                         Edges::ConnectedOnLeft | Edges::ConnectedOnRight);
    // Slot A starts as the one in use, which agrees with the copy button's right-pointing arrow
    // set above. No notification, so this doesn't count as a click.
    aSettingsButton->setToggleState(true, juce::dontSendNotification);

    // After the buttons: the search field lies above them.
    presetBrowser = std::make_unique<PresetBrowser>(*this, static_cast<PresetBrowser::Host&>(*this));
    makerMenu = std::make_unique<MakerMenu>(static_cast<MakerMenu::Host&>(*this));

    // Must stay last: setSize calls resized at once, and that lays out through every button and
    // the preset browser.
    setSize(800, 200);
}

ProcessorHeaderComponent::~ProcessorHeaderComponent()
{
    // The manager holds a plain pointer to this bar and would go on calling presetNameChanged
    // after the bar is gone. The processor must therefore still exist when the bar is deleted.
    if (settingsManager != nullptr)
        settingsManager->removeListener(this);
    // Both hold a reference to this bar as their Host, so they go while its buttons and texts
    // still exist.
    makerMenu.reset();
    presetBrowser.reset();
}

// The returned button is already a visible child and reports its clicks to buttonClicked, but it
// has no bounds until resized runs. The caller must keep the pointer, because deleting the button
// also takes it out of the bar.
std::unique_ptr<IconButton> ProcessorHeaderComponent::makeIconButton(char const* name, char const* tooltip,
                                                                     int connectedEdges)
{
    auto button = std::make_unique<IconButton>(name, juce::translate(tooltip));
    button->iconFont = FontAwesome::font(14.0f);
    button->setConnectedEdges(connectedEdges);
    addAndMakeVisible(*button);
    button->addListener(this);
    return button;
}

std::unique_ptr<juce::TextButton> ProcessorHeaderComponent::makeTextButton(char const* name, char const* tooltip,
                                                                           juce::String const& text, int connectedEdges)
{
    auto button = std::make_unique<juce::TextButton>(name, juce::translate(tooltip));
    button->setButtonText(text);
    button->setConnectedEdges(connectedEdges);
    addAndMakeVisible(*button);
    button->addListener(this);
    return button;
}

// May be called again with another editor, or with null to unbind. With null, or a processor that
// is no settings manager, settingsManager ends up null and the settings and preset buttons do
// nothing.
void ProcessorHeaderComponent::attach(audio::ProcessorUI* uiToUse)
{
    // The old manager is left before the pointer is overwritten; afterwards it could no longer be
    // reached and would keep notifying this bar.
    if (settingsManager != nullptr)
        settingsManager->removeListener(this);
    ui = uiToUse;
    processor = ui != nullptr ? ui->getProcessor() : nullptr;
    settingsManager = dynamic_cast<ProcessorSettingsManager*>(processor);
    title = processor != nullptr ? juce::translate(juce::String::fromUTF8(processor->getName().c_str())) : "";
    presetBrowser->attach(ui);
    makerMenu->attach(ui, title);
    if (settingsManager != nullptr)
    {
        // Notifications report later changes only, so the name already in force is fetched here.
        currentPresetButton->setButtonText(settingsManager->getCurrentPresetName());
        settingsManager->addListener(this);
    }
    // Comes last because the title set above decides where the preset buttons and the notice
    // start.
    updateLayout();
}

void ProcessorHeaderComponent::addListener(Listener* listener)
{
    // The bar keeps no listener list of its own. The menu exists from construction on, so
    // listeners may be added before attach.
    makerMenu->addListener(listener);
}

void ProcessorHeaderComponent::removeListener(Listener* listener)
{
    makerMenu->removeListener(listener);
}

// The theme measures the title in its own font; without a BaseTheme or a processor a fixed 120
// pixels stand in, which is also what the first layout in the constructor uses.
int ProcessorHeaderComponent::titleWidth()
{
    if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()); theme != nullptr && processor != nullptr)
        return static_cast<int>(theme->getTitleWidth(title));
    return 120;
}

void ProcessorHeaderComponent::updateLayout()
{
    int const width = getWidth();
    // Centres a 520-pixel block, but moves it right when the title needs more room. At width 800
    // with a title of 120, x0 = max(120, 140) = 140.
    int const x0 = std::max(titleWidth(), (width - 520) / 2);
    // With x0 = 140 at width 800, the previous button spans 292 to 316 and the preset button 316
    // to 560, where resized has put the search button (w - 240). The preset button absorbs the
    // changes in width, down to zero once width is x0 + 416 or less.
    previousPresetButton->setBounds(x0 + 152, 8, 24, 24);
    // At small widths the preset button may get no width at all.
    currentPresetButton->setBounds(x0 + 176, 8, std::max(0, width - x0 - 416), 24);
    // Needs the bounds just set: the browser lays itself out from the preset button's rectangle.
    presetBrowser->layOut(currentPresetButton->getBounds());
    for (auto* button : {previousPresetButton.get(), nextPresetButton.get(), searchPresetButton.get()})
        button->setVisible(presetBrowserShown);
    currentPresetButton->setVisible(presetBrowserShown && !isSearching());
    if (noticeButton != nullptr)
    {
        // After the title (which the theme draws from x 120), as wide as its text needs when
        // there is room before the preset browser, else just the sign.
        int const left = 120 + titleWidth() + 8;
        int const room = previousPresetButton->getX() - 8 - left;
        int const wanted = noticeButton->textFont.getStringWidth(noticeButton->getButtonText()) + 40;
        // Example at width 800 with a title of 100: left = 228, room = 292 - 8 - 228 = 56, so a
        // text 90 wide (wanted 130) is cut to 56. As x0 is at least the title width, the 24-pixel
        // minimum ends at the previous button's left edge at the latest and doesn't cover it.
        noticeButton->setBounds(left, 8, std::max(24, std::min(room, wanted)), 24);
    }
}

void ProcessorHeaderComponent::colourNotice()
{
    if (noticeButton == nullptr)
        return;
    // Sign and text in the theme's accent, the colour the editor marks things with.
    auto const& theme = getLookAndFeel();
    // findColour expects a registered colour, so a look-and-feel without the accent falls back to
    // the dark theme's constant.
    auto const sign = theme.isColourSpecified(BaseTheme::accentColourId) ? theme.findColour(BaseTheme::accentColourId)
                                                                         : juce::Colour(DarkTheme::accentArgb);
    for (auto const id : {juce::TextButton::textColourOffId, juce::TextButton::textColourOnId})
        noticeButton->setColour(id, sign);
}

void ProcessorHeaderComponent::lookAndFeelChanged()
{
    // The colours are set on the button itself and so override the look-and-feel; a theme change
    // wouldn't reach them unless they were set again. Harmless while there is no notice, since
    // colourNotice returns early.
    colourNotice();
}

void ProcessorHeaderComponent::setStandingNotice(juce::String const& label, juce::String const& details)
{
    // Details given with an empty label are dropped, so that getStandingNotice is empty whenever
    // no notice shows.
    standingNotice = label.isEmpty() ? juce::String() : details;
    if (label.isEmpty())
    {
        // Deleting the button removes it from the bar. No new layout is needed, as no other
        // button's place depends on the notice.
        noticeButton.reset();
        return;
    }
    // A replaced notice reuses the button, so the listener is added once; text and tooltip are
    // renewed below in both cases.
    if (noticeButton == nullptr)
    {
        noticeButton = std::make_unique<IconButton>("noticeButton", details);
        noticeButton->iconFont = FontAwesome::font(14.0f);
        noticeButton->setIconText(FontAwesome::glyph(FontAwesomeIcons::WARNING));
        noticeButton->setFlags(IconButton::showIcon | IconButton::showText | IconButton::noBackground);
        colourNotice();
        addAndMakeVisible(*noticeButton);
        noticeButton->addListener(this);
    }
    noticeButton->setButtonText(label);
    noticeButton->setTooltip(details);
    // Follows setButtonText because the notice's width is measured from its text.
    updateLayout();
}

// Offsets count from the right edge, so this group moves as a whole. The copy button sits between
// A and B: at width 800 A is at 680, copy at 704 and B at 728.
void ProcessorHeaderComponent::resized()
{
    int const w = getWidth();
    undoButton->setBounds(w - 176, 8, 24, 24);
    redoButton->setBounds(w - 152, 8, 24, 24);
    aSettingsButton->setBounds(w - 120, 8, 24, 24);
    bSettingsButton->setBounds(w - 72, 8, 24, 24);
    copyButton->setBounds(w - 96, 8, 24, 24);
    menuButton->setBounds(w - 40, 8, 32, 24);
    nextPresetButton->setBounds(w - 216, 8, 24, 24);
    searchPresetButton->setBounds(w - 240, 8, 24, 24);
    logoButton->setBounds(8, 0, 80, 40);
    updateLayout();
}

void ProcessorHeaderComponent::paint(juce::Graphics& g)
{
    int const w = getWidth();
    // A shadow of 6 pixels under the 40-pixel bar, fading from translucent black to nothing.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x32000000), 0.0f, 40.0f, juce::Colours::transparentBlack, 0.0f,
                                           46.0f, false));
    g.fillRect(0, 40, w, 6);
    if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()))
    {
        juce::String trackName;
        juce::Colour trackColour(0x00000000);
        if (processor != nullptr)
        {
            // Set by the shell from the host; a value of another type shows nothing.
            trackName = juce::String::fromUTF8(
                processor->getProperty(ProcessorWrapper::trackNamePropertyId, std::string()).c_str());
            trackColour = juce::Colour(processor->getProperty(ProcessorWrapper::trackColourPropertyId, 0u));
        }
        // The theme gets the space up to 16 pixels before the previous-preset button for title and
        // track name, so this relies on updateLayout having placed that button.
        theme->paintHeaderBackground(g, w, 40, previousPresetButton->getX() - 16, title, trackName, trackColour);
    }
    else
    {
        g.setColour(juce::Colours::white);
        g.fillRect(0, 0, w, 40);
    }
}

void ProcessorHeaderComponent::buttonClicked(juce::Button* button)
{
    if (button == logoButton.get())
    {
        DesktopServices::get().openUrl(juce::URL(makerWebSite));
        return;
    }
    // Without a notice noticeButton.get() is null; the second test keeps a null button from
    // matching it.
    if (button == noticeButton.get() && button != nullptr)
    {
        showNotice(standingNotice);
        return;
    }
    if (button == menuButton.get())
    {
        makerMenu->show(*menuButton);
        return;
    }
    // Logo, notice and menu work without a settings manager; everything below needs one.
    if (settingsManager == nullptr)
        return;
    if (button == undoButton.get())
    {
        settingsManager->undo();
    }
    else if (button == redoButton.get())
    {
        settingsManager->redo();
    }
    else if (button == aSettingsButton.get() || button == bSettingsButton.get())
    {
        bool const toB = button == bSettingsButton.get();
        // B's toggle state is the bar's record of the slot in use. With A in use it is false: a
        // click on A (toB false) matches and stops here, a click on B (toB true) differs and
        // switches.
        if (bSettingsButton->getToggleState() == toB)
        {
            // Clicking the slot in use changes nothing; the toggle state is ours to keep.
            button->setToggleState(true, juce::dontSendNotification);
            return;
        }
        settingsManager->switchToAlternateSettings();
        aSettingsButton->setToggleState(!toB, juce::dontSendNotification);
        bSettingsButton->setToggleState(toB, juce::dontSendNotification);
        // The arrow points from the slot in use to the other one, the direction in which copying
        // goes.
        copyButton->setIconText(FontAwesome::glyph(toB ? FontAwesomeIcons::ARROW_LEFT : FontAwesomeIcons::ARROW_RIGHT));
    }
    else if (button == copyButton.get())
    {
        settingsManager->copyToAlternateSettings();
    }
    else if (button == nextPresetButton.get() || button == previousPresetButton.get())
    {
        presetBrowser->stepPreset(button == nextPresetButton.get() ? 1 : -1);
    }
    else if (button == searchPresetButton.get())
    {
        if (presetBrowser->isSearching())
            presetBrowser->endSearch();
        else
            presetBrowser->startSearch();
    }
    else if (button == currentPresetButton.get() && ui != nullptr)
    {
        presetBrowser->showPresetMenu(*currentPresetButton);
    }
}

void ProcessorHeaderComponent::presetSearchChanged()
{
    // The layout reads the browser's search state and hides or shows the preset button
    // accordingly, so the browser must have changed that state before it calls this.
    updateLayout();
    searchPresetButton->setToggleState(presetBrowser->isSearching(), juce::dontSendNotification);
}

void ProcessorHeaderComponent::presetNameChanged(juce::String const& name)
{
    if (currentPresetButton->getButtonText() != name)
        currentPresetButton->setButtonText(name);
}

void ProcessorHeaderComponent::choosePresetFile(bool save)
{
    presetBrowser->showFileChooser(save);
}

void ProcessorHeaderComponent::confirmOverwrite(juce::File const& file, std::function<void(bool)> done)
{
    // The file name goes in after translation, so a translated text must keep the placeholder
    // FLNM.
    auto const message =
        juce::translate("There's already a file called: FLNM").replace("FLNM", file.getFullPathName()) + "\n\n" +
        juce::translate("Are you sure you want to overwrite it?");
    // Returns at once and the answer comes later, hence done is captured by value. It is called
    // for both outcomes: result 0 (cancelled) gives false, anything else true.
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message,
                                       juce::translate("Overwrite"), juce::translate("Cancel"), this,
                                       juce::ModalCallbackFunction::create([done](int result) { done(result != 0); }));
}

void ProcessorHeaderComponent::customMenuCommand(int id)
{
    makerMenu->callMenuCommand(id);
}

void ProcessorHeaderComponent::showNotice(juce::String const& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, juce::translate("OK"),
                                           this);
}

void ProcessorHeaderComponent::showAboutWindow()
{
    makerMenu->openAboutWindow();
}

} // namespace morvane
