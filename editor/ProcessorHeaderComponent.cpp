#include "editor/ProcessorHeaderComponent.h"

#include "core/editing/EditingCore.h"
#include "core/files/RegularFile.h"
#include "core/files/SafeFileWriter.h"
#include "editor/DesktopServices.h"
#include "plugin/PlatformFolders.h"
#include "plugin/ProcessorWrapper.h"
#include "ui/AboutDialog.h"
#include "ui/BaseTheme.h"
#include "ui/DarkTheme.h"
#include "ui/FontAwesome.h"
#include "ui/properties/PropertyEditor.h"

#include "UiArtwork.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace morvane
{
namespace
{
/** The largest help page handed to the browser, in bytes; ours are a few tens of kB. */
constexpr long long maxHelpPageBytes = 4LL << 20;

/** The about box's window; hiding it (its OK button, the close button) only hides it, the
    header deletes it. */
class AboutWindow : public juce::DialogWindow
{
public:
    explicit AboutWindow(juce::String const& name) : juce::DialogWindow(name, juce::Colours::white, true, false) {}
    void closeButtonPressed() override { setVisible(false); }
};

/** The file's path with every byte outside [A-Za-z0-9/._-] percent-encoded: the framework
    hands the URL to a shell on Linux, so nothing in it may mean anything there. */
juce::String fileUrl(juce::File const& file)
{
    juce::String encoded("file://");
    auto const utf8 = file.getFullPathName().toStdString();
    for (unsigned char const c : utf8)
    {
        if (std::isalnum(c) != 0 || c == '/' || c == '.' || c == '_' || c == '-')
            encoded << juce::String::charToString(static_cast<juce::juce_wchar>(c));
        else
            encoded << "%" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2).toUpperCase();
    }
    return encoded;
}
} // namespace

ProcessorHeaderComponent::ProcessorHeaderComponent()
{
    using Edges = juce::Button::ConnectedEdgeFlags;
    logoButton = std::make_unique<juce::DrawableButton>("logoButton", juce::DrawableButton::ImageFitted);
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
    aSettingsButton->setToggleState(true, juce::dontSendNotification);

    presetSearchField = std::make_unique<juce::TextEditor>("presetSearchField");
    addChildComponent(*presetSearchField);

    setSize(800, 200);
}

ProcessorHeaderComponent::~ProcessorHeaderComponent()
{
    if (settingsManager != nullptr)
        settingsManager->removeListener(this);
    aboutWindow.reset();
    fileChooser.reset();
    presetSearchResults.reset();
}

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

void ProcessorHeaderComponent::attach(audio::ProcessorUI* uiToUse)
{
    if (settingsManager != nullptr)
        settingsManager->removeListener(this);
    ui = uiToUse;
    processor = ui != nullptr ? ui->getProcessor() : nullptr;
    settingsManager = dynamic_cast<ProcessorSettingsManager*>(processor);
    title = processor != nullptr ? juce::translate(juce::String::fromUTF8(processor->getName().c_str())) : "";
    if (settingsManager != nullptr)
    {
        currentPresetButton->setButtonText(settingsManager->getCurrentPresetName());
        settingsManager->addListener(this);
    }
    updateLayout();
}

void ProcessorHeaderComponent::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.add(listener);
}

void ProcessorHeaderComponent::removeListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.remove(listener);
}

int ProcessorHeaderComponent::titleWidth()
{
    if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()); theme != nullptr && processor != nullptr)
        return static_cast<int>(theme->getTitleWidth(title));
    return 120;
}

void ProcessorHeaderComponent::updateLayout()
{
    int const width = getWidth();
    int const x0 = std::max(titleWidth(), (width - 520) / 2);
    previousPresetButton->setBounds(x0 + 152, 8, 24, 24);
    // At small widths the preset button may get no width at all.
    currentPresetButton->setBounds(x0 + 176, 8, std::max(0, width - x0 - 416), 24);
    presetSearchField->setBounds(currentPresetButton->getBounds());
    if (presetSearchResults != nullptr)
        presetSearchResults->setBounds(currentPresetButton->getX(), 32, currentPresetButton->getWidth(), 240);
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
        noticeButton->setBounds(left, 8, std::max(24, std::min(room, wanted)), 24);
    }
}

void ProcessorHeaderComponent::colourNotice()
{
    if (noticeButton == nullptr)
        return;
    // Sign and text in the theme's accent, the colour the editor marks things with.
    auto const& theme = getLookAndFeel();
    auto const sign = theme.isColourSpecified(BaseTheme::accentColourId) ? theme.findColour(BaseTheme::accentColourId)
                                                                         : juce::Colour(DarkTheme::accentArgb);
    for (auto const id : {juce::TextButton::textColourOffId, juce::TextButton::textColourOnId})
        noticeButton->setColour(id, sign);
}

void ProcessorHeaderComponent::lookAndFeelChanged()
{
    colourNotice();
}

void ProcessorHeaderComponent::setStandingNotice(juce::String const& label, juce::String const& details)
{
    standingNotice = label.isEmpty() ? juce::String() : details;
    if (label.isEmpty())
    {
        noticeButton.reset();
        return;
    }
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
    updateLayout();
}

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
    if (button == noticeButton.get() && button != nullptr)
    {
        showNotice(standingNotice);
        return;
    }
    if (button == menuButton.get())
    {
        buildMakerMenu();
        juce::Component::SafePointer<ProcessorHeaderComponent> safe(this);
        makerMenu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(menuButton.get()), [safe](int result) {
            if (safe != nullptr)
                safe->handleMakerMenuResult(result);
        });
        return;
    }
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
        if (bSettingsButton->getToggleState() == toB)
        {
            // Clicking the slot in use changes nothing; the toggle state is ours to keep.
            button->setToggleState(true, juce::dontSendNotification);
            return;
        }
        settingsManager->switchToAlternateSettings();
        aSettingsButton->setToggleState(!toB, juce::dontSendNotification);
        bSettingsButton->setToggleState(toB, juce::dontSendNotification);
        copyButton->setIconText(FontAwesome::glyph(toB ? FontAwesomeIcons::ARROW_LEFT : FontAwesomeIcons::ARROW_RIGHT));
    }
    else if (button == copyButton.get())
    {
        settingsManager->copyToAlternateSettings();
    }
    else if (button == nextPresetButton.get() || button == previousPresetButton.get())
    {
        int const count = settingsManager->getNumPresets();
        if (count < 1)
            return;
        int const current = settingsManager->getCurrentPresetIndex();
        int const next = button == nextPresetButton.get() ? (current + 1) % count : (count - 1 + current) % count;
        settingsManager->setCurrentPresetIndex(next);
    }
    else if (button == searchPresetButton.get())
    {
        if (isSearching())
            endSearch();
        else
            startSearch();
    }
    else if (button == currentPresetButton.get() && ui != nullptr)
    {
        ui->updatePresetMenu();
        juce::Component::SafePointer<ProcessorHeaderComponent> safe(this);
        auto menu = ui->getPresetMenu();
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(currentPresetButton.get()),
                           [safe](int result) {
                               if (safe != nullptr)
                                   safe->handlePresetMenuResult(result);
                           });
    }
}

void ProcessorHeaderComponent::startSearch()
{
    if (isSearching() || ui == nullptr || settingsManager == nullptr)
        return;
    presetSearchResults = std::make_unique<juce::ListBox>("presetSearchResults", this);
    ui->addAndMakeVisible(*presetSearchResults);
    presetSearchResults->setColour(juce::ListBox::backgroundColourId, findColour(BaseTheme::panelColourId));
    presetSearchResults->setMouseMoveSelectsRows(true);
    updateLayout();
    searchPresetButton->setToggleState(true, juce::dontSendNotification);
    presetSearchField->clear();
    presetSearchField->setVisible(true);
    presetSearchField->addListener(this);
    currentPresetButton->setVisible(false);
    textEditorTextChanged(*presetSearchField);
    if (presetSearchField->isShowing())
        presetSearchField->grabKeyboardFocus();
}

void ProcessorHeaderComponent::endSearch()
{
    presetSearchResults.reset();
    searchResults.clear();
    searchPresetButton->setToggleState(false, juce::dontSendNotification);
    presetSearchField->setVisible(false);
    presetSearchField->removeListener(this);
    currentPresetButton->setVisible(presetBrowserShown);
}

void ProcessorHeaderComponent::textEditorTextChanged(juce::TextEditor& editor)
{
    if (settingsManager == nullptr)
        return;
    settingsManager->searchForPresets(editor.getText(), searchResults);
    if (presetSearchResults != nullptr)
        presetSearchResults->updateContent();
}

int ProcessorHeaderComponent::getNumRows()
{
    return static_cast<int>(searchResults.size());
}

void ProcessorHeaderComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll(findColour(selected ? BaseTheme::accentColourId : BaseTheme::panelColourId));
    if (row < 0 || row >= getNumRows())
        return;
    g.setColour(selected ? juce::Colours::black : juce::Colours::white);
    g.drawText(std::get<0>(searchResults[static_cast<std::size_t>(row)]), 4, 0, std::max(0, width - 8),
               std::max(0, height), juce::Justification::centredLeft, true);
}

void ProcessorHeaderComponent::listBoxItemClicked(int row, juce::MouseEvent const&)
{
    if (settingsManager != nullptr && row >= 0 && row < getNumRows())
    {
        juce::File const file(std::get<1>(searchResults[static_cast<std::size_t>(row)]));
        if (!loadPresetFile(file))
            showNotice(juce::translate("The preset could not be loaded."));
    }
    // Deleting the list from inside its own click would pull the component out from under
    // the framework's mouse handling.
    juce::Component::SafePointer<ProcessorHeaderComponent> safe(this);
    juce::MessageManager::callAsync([safe] {
        if (safe != nullptr)
            safe->endSearch();
    });
}

void ProcessorHeaderComponent::presetNameChanged(juce::String const& name)
{
    if (currentPresetButton->getButtonText() != name)
        currentPresetButton->setButtonText(name);
}

juce::String ProcessorHeaderComponent::presetText(juce::XmlElement const& preset)
{
    // The framework's default text form: declaration, lines wrapped at 60, CR LF.
    return preset.toString();
}

void ProcessorHeaderComponent::handlePresetMenuResult(int result)
{
    if (settingsManager == nullptr)
        return;
    switch (result)
    {
        case audio::ProcessorUI::savePresetFileCommandId:
            choosePresetFile(true);
            return;
        case audio::ProcessorUI::loadPresetFileCommandId:
            choosePresetFile(false);
            return;
        case audio::ProcessorUI::copyToClipboardCommandId:
            copyPresetToClipboard();
            return;
        case audio::ProcessorUI::pasteFromClipboardCommandId:
            pastePresetFromClipboard();
            return;
        default:
            if (result >= audio::ProcessorUI::presetCommandBase)
                settingsManager->setCurrentPresetIndex(result - audio::ProcessorUI::presetCommandBase);
            return;
    }
}

void ProcessorHeaderComponent::choosePresetFile(bool save)
{
    if (settingsManager == nullptr)
        return;
    auto const chooserFlags =
        save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
             : juce::FileBrowserComponent::openMode;
    fileChooser = std::make_unique<juce::FileChooser>(
        juce::translate(save ? "Please choose a file name for the preset file you want to export..."
                             : "Please select the preset file you want to import..."),
        settingsManager->getUserPresetDirectory(), "*.xml");
    juce::Component::SafePointer<ProcessorHeaderComponent> safe(this);
    fileChooser->launchAsync(chooserFlags | juce::FileBrowserComponent::canSelectFiles,
                             [safe, save](juce::FileChooser const& chooser) {
                                 if (safe == nullptr)
                                     return;
                                 auto const file = chooser.getResult();
                                 if (file == juce::File())
                                     return;
                                 if (save)
                                     safe->saveChosenPresetFile(file);
                                 else if (!safe->loadPresetFile(file))
                                     safe->showNotice(juce::translate("The preset could not be loaded."));
                             });
}

juce::File ProcessorHeaderComponent::withPresetExtension(juce::File const& file)
{
    if (file.getFileExtension().equalsIgnoreCase(".xml"))
        return file;
    // Appended, not replaced: "My.room" becomes "My.room.xml".
    return file.getSiblingFile(file.getFileName() + ".xml");
}

void ProcessorHeaderComponent::saveChosenPresetFile(juce::File const& chosen)
{
    auto const target = withPresetExtension(chosen);
    // The chooser asked about the name as typed only; the completed name may be another file.
    if (target == chosen || !target.exists())
    {
        savePresetFile(target);
        return;
    }
    juce::Component::SafePointer<ProcessorHeaderComponent> safe(this);
    confirmOverwrite(target, [safe, target](bool replace) {
        if (replace && safe != nullptr)
            safe->savePresetFile(target);
    });
}

void ProcessorHeaderComponent::confirmOverwrite(juce::File const& file, std::function<void(bool)> done)
{
    auto const message = juce::translate("There's already a file called: FLNM").replace("FLNM", file.getFullPathName()) +
                         "\n\n" + juce::translate("Are you sure you want to overwrite it?");
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message,
                                       juce::translate("Overwrite"), juce::translate("Cancel"), this,
                                       juce::ModalCallbackFunction::create([done](int result) { done(result != 0); }));
}

bool ProcessorHeaderComponent::savePresetFile(juce::File const& file)
{
    if (settingsManager == nullptr)
        return false;
    auto const preset = settingsManager->createPresetXml({});
    if (preset == nullptr)
        return false;
    // Every line ends in CR LF, as the framework's text writer would make them.
    auto const text = presetText(*preset).replace("\r\n", "\n").replace("\n", "\r\n");
    std::string reason;
    if (!files::SafeFileWriter::write(file.getFullPathName().toStdString(), text.toRawUTF8(), text.getNumBytesAsUTF8(),
                                      reason))
    {
        // The old file, if any, is still there: say so rather than pretend it was saved.
        std::fprintf(stderr, "Could not save the preset %s: %s\n", file.getFullPathName().toRawUTF8(), reason.c_str());
        showNotice(juce::translate("The preset could not be saved.") + " (" + juce::String(reason) + ")");
        return false;
    }
    settingsManager->setCurrentPresetName(file.getFileNameWithoutExtension());
    if (ui != nullptr)
    {
        ui->updateParameterControls();
        ui->updatePresetMenu();
    }
    return true;
}

bool ProcessorHeaderComponent::loadPresetFile(juce::File const& file)
{
    if (settingsManager == nullptr)
        return false;
    // Checked first: a file that will be refused costs no undo step.
    auto const plan = settingsManager->planPresetFile(file);
    if (!plan)
        return false;
    settingsManager->storeUndoState();
    return settingsManager->applyPresetPlan(*plan);
}

void ProcessorHeaderComponent::copyPresetToClipboard()
{
    if (settingsManager == nullptr)
        return;
    if (auto const preset = settingsManager->createPresetXml(settingsManager->getCurrentPresetName()))
        DesktopServices::get().setClipboardText(presetText(*preset));
}

bool ProcessorHeaderComponent::pastePresetFromClipboard()
{
    if (settingsManager == nullptr)
        return false;
    // Checked in full first: text that is no preset of this plug-in costs no undo step.
    auto const plan = settingsManager->planPresetText(DesktopServices::get().getClipboardText());
    bool applied = false;
    if (plan)
    {
        settingsManager->storeUndoState();
        applied = settingsManager->applyPresetPlan(*plan);
    }
    if (!applied)
        showNotice(juce::translate("The clipboard holds no preset of this plug-in."));
    return applied;
}

void ProcessorHeaderComponent::buildMakerMenu()
{
    makerMenu.clear();
    if (extraMenuCommands.size() > 0)
    {
        for (juce::HashMap<int, MenuCommand>::Iterator it(extraMenuCommands); it.next();)
        {
            auto const& command = it.getValue();
            makerMenu.addItem(command.id, command.text, command.enabled, command.ticked);
        }
        makerMenu.addSeparator();
    }
    if (helpItemShown)
        makerMenu.addItem(helpCommandId, juce::translate("Help..."));
    std::list<std::shared_ptr<BasePropertyRepresentation>> rows;
    if (ui != nullptr)
        ui->getPreferencesProperties(rows);
    if (settingsManager != nullptr)
        settingsManager->getPreferencesProperties(rows);
    if (!rows.empty())
        makerMenu.addItem(showPreferencesCommandId, juce::translate("Show Preferences..."));
    makerMenu.addSeparator();
    makerMenu.addItem(aboutCommandId, juce::translate("About") + " " + title + "...");
}

void ProcessorHeaderComponent::handleMakerMenuResult(int result)
{
    switch (result)
    {
        case aboutCommandId:
        {
            bool handled = false;
            callListenerList(listeners, [&handled](Listener& listener) {
                if (!handled)
                    listener.showCustomAboutWindow(handled);
            });
            if (!handled)
                showAboutWindow();
            return;
        }
        case helpCommandId:
            if (!openHelp())
                showNotice(juce::translate("No help is installed for this plug-in."));
            return;
        case showPreferencesCommandId:
            showPreferences();
            return;
        default:
            customMenuCommand(result);
            return;
    }
}

void ProcessorHeaderComponent::customMenuCommand(int id)
{
    callListenerList(listeners, [id](Listener& listener) { listener.menuCommand(id); });
}

void ProcessorHeaderComponent::showNotice(juce::String const& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, juce::translate("OK"),
                                           this);
}

std::unique_ptr<AboutDialog> ProcessorHeaderComponent::createAboutDialog() const
{
    auto dialog = std::make_unique<AboutDialog>();
    dialog->getNameLabel().setText(title, juce::dontSendNotification);
    dialog->setVersion(productVersion);
    return dialog;
}

void ProcessorHeaderComponent::showAboutWindow()
{
    auto window = std::make_unique<AboutWindow>(juce::translate("About") + " " + title);
    window->setContentOwned(createAboutDialog().release(), true);
    window->setAlwaysOnTop(true);
    if (ui != nullptr)
        window->centreAroundComponent(ui, window->getWidth(), window->getHeight());
    // Made off the desktop so that its content is in place before it gets a window.
    window->addToDesktop(window->getDesktopWindowStyleFlags());
    window->setVisible(true);
    aboutWindow = std::move(window);
}

juce::String ProcessorHeaderComponent::helpLanguageCode(editing::UILanguage language)
{
    switch (language)
    {
        case editing::UILanguage::German:
            return "de";
        case editing::UILanguage::French:
            return "fr";
        case editing::UILanguage::Spanish:
            return "es";
        case editing::UILanguage::Italian:
            return "it";
        case editing::UILanguage::SimplifiedChinese:
            return "zh-hans";
        case editing::UILanguage::TraditionalChinese:
            return "zh-hant";
        case editing::UILanguage::Japanese:
            return "jp";
        default:
            return "en";
    }
}

juce::File ProcessorHeaderComponent::getBundleHelpFile(juce::String const& productName, juce::String const& language)
{
    auto const relative = productName.replaceCharacter(':', ' ') + "/Help/" + language + "/index.html";
    auto const found = platform::findSharedData(relative);
    if (found.existsAsFile())
        return found;
    return platform::currentRoots().systemData.getChildFile(platform::makerFolder).getChildFile(relative);
}

juce::File ProcessorHeaderComponent::getHelpFile(juce::String const& language)
{
    if (processor == nullptr)
        return {};
    auto const existing = [](juce::File const& file) { return file.existsAsFile(); };
    auto path = getBundleHelpFile(juce::String::fromUTF8(processor->getName().c_str()), language);
    if (existing(path))
        return path;
    auto const displayName =
        juce::String::fromUTF8(processor->getProperty(ProcessorWrapper::displayNamePropertyId, std::string()).c_str());
    if (displayName.isNotEmpty())
    {
        path = getBundleHelpFile(displayName, language);
        if (existing(path))
            return path;
    }
    return getBundleHelpFile("Sorvellin", language);
}

bool ProcessorHeaderComponent::openHelp()
{
    if (processor == nullptr)
        return false;
    auto const language = editing::properties::_gPropertiesContainer.getProperty(
        editing::properties::languagePropertyId, editing::UILanguage::English);
    auto index = getHelpFile(helpLanguageCode(language));
    if (!index.existsAsFile())
        index = getHelpFile("en");
    auto const pageName =
        juce::String::fromUTF8(processor->getName().c_str()).toLowerCase().removeCharacters(" :") + ".html";
    auto const folder = index.getParentDirectory();
    auto const page = folder.getChildFile(pageName);
    // Only a regular file inside the help folder (also after following links) is opened, and
    // the URL names exactly the file that was checked.
    auto const realFolder = folder.getLinkedTarget();
    auto const realPage = page.getLinkedTarget();
    if (!realPage.isAChildOf(realFolder))
        return false;
    if (auto const problem = files::RegularFile::problem(realPage.getFullPathName().toStdString(), maxHelpPageBytes))
    {
        if (!files::RegularFile::isMissing(*problem))
            files::RegularFile::reportSkipped("help page", realPage.getFullPathName().toStdString(), *problem);
        return false;
    }
    return DesktopServices::get().openUrl(juce::URL(fileUrl(realPage)));
}

bool ProcessorHeaderComponent::showPreferences()
{
    if (ui == nullptr)
        return false;
    std::list<std::shared_ptr<BasePropertyRepresentation>> rows;
    ui->getPreferencesProperties(rows);
    if (settingsManager != nullptr)
    {
        settingsManager->getPreferencesProperties(rows);
        std::list<std::tuple<int, std::string>> persistent;
        settingsManager->getPersistentProperties(persistent);
        for (auto const& [id, name] : persistent)
            if (processor->hasProperty(id))
                ui->setProperty(id, processor->getPropertyValue(id), true);
    }
    if (rows.empty())
        return false;
    auto* panel = ui->getPreferencesPanel();
    if (panel == nullptr)
    {
        auto created = std::make_unique<PropertyEditor>(juce::translate("Preferences"), ui);
        created->setOpaque(true);
        created->addKeyListener(created.get());
        panel = created.get();
        ui->setPreferencesPanel(std::move(created));
        ui->addAndMakeVisible(*panel);
        panel->setBounds(0, 40, ui->getWidth(), std::max(0, ui->getHeight() - 40));
    }
    else
    {
        panel->clearProperties();
    }
    for (auto const& row : rows)
        panel->addProperty(row);
    panel->updateLayout();
    panel->setVisible(true);
    return true;
}

} // namespace morvane
