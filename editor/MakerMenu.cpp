/*
 * Builds the popup menu, shows it and carries out the choice. attach sets the editor, processor
 * and settings manager that the other methods read; each may be null, so the paths test for what
 * they need. show returns at once and the choice comes back later to handleResult, which opens the
 * about box, help or preferences, or passes the id on to the listeners. Notices and the about box
 * go through the host, while openAboutWindow does the actual window work.
 */
#include "editor/MakerMenu.h"

#include "core/editing/EditingCore.h"
#include "editor/DesktopServices.h"
#include "plugin/Localization.h"
#include "plugin/PlatformFolders.h"
#include "plugin/ProcessorWrapper.h"
#include "ui/ListenerCalls.h"
#include "ui/properties/PropertyEditor.h"

#include <algorithm>
#include <cctype>

namespace morvane
{
namespace
{
/** The about box's window; hiding it (its OK button, the close button) only hides it, the
    menu deletes it. */
class AboutWindow : public juce::DialogWindow
{
public:
    // The true lets the Escape key act as the close button; the false keeps the window off the
    // desktop until openAboutWindow adds it.
    explicit AboutWindow(juce::String const& name) : juce::DialogWindow(name, juce::Colours::white, true, false) {}
    void closeButtonPressed() override { setVisible(false); }
};

/** The file's path with every byte outside [A-Za-z0-9/._-] percent-encoded: the framework
    hands the URL to a shell on Linux, so nothing in it may mean anything there. */
juce::String fileUrl(juce::File const& file)
{
    juce::String encoded("file://");
    auto const utf8 = file.getFullPathName().toStdString();
    // Works on UTF-8 bytes, not characters: a space becomes %20 and "é" becomes %C3%A9. The
    // unsigned type keeps bytes above 127 from turning negative, which isalnum does not accept and
    // which would give more than two hex digits.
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

MakerMenu::MakerMenu(Host& hostToUse) : host(hostToUse) {}

MakerMenu::~MakerMenu()
{
    aboutWindow.reset();
}

void MakerMenu::attach(audio::ProcessorUI* uiToUse, juce::String const& productTitle)
{
    ui = uiToUse;
    processor = ui != nullptr ? ui->getProcessor() : nullptr;
    // Null when there is no processor or when it does not implement the manager. A manager that is
    // set therefore implies a processor that is set, which showPreferences relies on.
    settingsManager = dynamic_cast<ProcessorSettingsManager*>(processor);
    title = productTitle;
}

void MakerMenu::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.add(listener);
}

void MakerMenu::removeListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.remove(listener);
}

void MakerMenu::show(juce::Component& target)
{
    build();
    juce::WeakReference<MakerMenu> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), [safe](int result) {
        if (safe != nullptr)
            safe->handleResult(result);
    });
}

void MakerMenu::build()
{
    menu.clear();
    // The separator is added only with extra items, so the menu does not begin with one. The items
    // appear in the hash map's order, which need not be the order they were added in.
    if (extraMenuCommands.size() > 0)
    {
        for (juce::HashMap<int, MenuCommand>::Iterator it(extraMenuCommands); it.next();)
        {
            auto const& command = it.getValue();
            menu.addItem(command.id, command.text, command.enabled, command.ticked);
        }
        menu.addSeparator();
    }
    if (helpItemShown)
        menu.addItem(helpCommandId, juce::translate("Help..."));
    // The rows are collected only to learn whether there are any; showPreferences collects them
    // afresh when the item is chosen.
    std::list<std::shared_ptr<BasePropertyRepresentation>> rows;
    if (ui != nullptr)
        ui->getPreferencesProperties(rows);
    if (settingsManager != nullptr)
        settingsManager->getPreferencesProperties(rows);
    if (!rows.empty())
        menu.addItem(showPreferencesCommandId, juce::translate("Show Preferences..."));
    menu.addSeparator();
    menu.addItem(aboutCommandId, juce::translate("About") + " " + title + "...");
}

void MakerMenu::handleResult(int result)
{
    switch (result)
    {
        case aboutCommandId:
        {
            bool handled = false;
            // Once a listener has set handled, the rest are not asked. This also protects the
            // answer, because the default showCustomAboutWindow writes false and would undo an
            // earlier true.
            callListenerList(listeners, [&handled](Listener& listener) {
                if (!handled)
                    listener.showCustomAboutWindow(handled);
            });
            if (!handled)
                host.showAboutWindow();
            return;
        }
        case helpCommandId:
            if (!openHelp())
                host.showNotice(juce::translate("No help is installed for this plug-in."));
            return;
        case showPreferencesCommandId:
            showPreferences();
            return;
        default:
            callMenuCommand(result);
            return;
    }
}

void MakerMenu::callMenuCommand(int id)
{
    callListenerList(listeners, [id](Listener& listener) { listener.menuCommand(id); });
}

std::unique_ptr<AboutDialog> MakerMenu::createAboutDialog() const
{
    auto dialog = std::make_unique<AboutDialog>();
    dialog->getNameLabel().setText(title, juce::dontSendNotification);
    dialog->setVersion(productVersion);
    return dialog;
}

void MakerMenu::openAboutWindow()
{
    auto window = std::make_unique<AboutWindow>(juce::translate("About") + " " + title);
    // The window takes ownership of the content, and the true sizes the window to fit it, so the
    // width and height used for centring below are already right.
    window->setContentOwned(createAboutDialog().release(), true);
    window->setAlwaysOnTop(true);
    if (ui != nullptr)
        window->centreAroundComponent(ui, window->getWidth(), window->getHeight());
    // Made off the desktop so that its content is in place before it gets a window.
    window->addToDesktop(window->getDesktopWindowStyleFlags());
    window->setVisible(true);
    // A window from an earlier call is deleted here, after the new one is showing.
    aboutWindow = std::move(window);
}

juce::String MakerMenu::helpLanguageCode(editing::UILanguage language)
{
    // The help folders are named by the codes the settings file stores.
    return localization::codeForLanguage(language);
}

bool MakerMenu::openHelp()
{
    if (processor == nullptr)
        return false;
    auto const name = juce::String::fromUTF8(processor->getName().c_str());
    // The processor's name, then the name the host shows.
    juce::StringArray names{name};
    auto const displayName =
        juce::String::fromUTF8(processor->getProperty(ProcessorWrapper::displayNamePropertyId, std::string()).c_str());
    if (displayName.isNotEmpty())
        names.add(displayName);
    auto const language = editing::properties::_gPropertiesContainer.getProperty(
        editing::properties::languagePropertyId, editing::UILanguage::English);
    // The page's file name is the processor's name in lower case without spaces and colons: "My
    // Room: Two" gives "myroomtwo.html".
    auto const page =
        platform::findHelpPage(names, helpLanguageCode(language), name.toLowerCase().removeCharacters(" :") + ".html");
    if (page == juce::File())
        return false;
    // The URL names exactly the file that was checked.
    return DesktopServices::get().openUrl(juce::URL(fileUrl(page)));
}

bool MakerMenu::showPreferences()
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
        // Copies the stored values the processor has into the editor before the page shows them;
        // ids the processor does not have are skipped.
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
        // The raw pointer is taken before the move, since created is null afterwards. The editor
        // owns the panel from then on and the pointer stays valid.
        panel = created.get();
        ui->setPreferencesPanel(std::move(created));
        ui->addAndMakeVisible(*panel);
        // Leaves the top 40 pixels free: an editor 600 high gives a panel 560 high, and one lower
        // than 40 gives height 0 instead of a negative one.
        panel->setBounds(0, 40, ui->getWidth(), std::max(0, ui->getHeight() - 40));
    }
    else
    {
        // The panel is reused, so the rows of the last opening must go first or they would appear
        // twice.
        panel->clearProperties();
    }
    for (auto const& row : rows)
        panel->addProperty(row);
    panel->updateLayout();
    panel->setVisible(true);
    return true;
}

} // namespace morvane
