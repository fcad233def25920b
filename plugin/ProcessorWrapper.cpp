/*
 * Presents an inner audio processor to a JUCE host as a plugin, answering host queries from the
 * processor, from fixed replies or from values given at construction. Construction opens the
 * settings file, picks a language, registers parameters and then restores stored settings;
 * destruction detaches from the processor before storing them. Several host callbacks catch
 * everything and fall back to a harmless answer, so that an exception from the processor does not
 * reach the host. The translation lookup at the end relies on the settings file and the display
 * name property, so both must be set up first.
 */
#include "plugin/ProcessorWrapper.h"

#include "core/editing/EditingCore.h"
#include "core/editing/Variant.h"
#include "core/files/RegularFile.h"
#include "plugin/BusLayoutRule.h"
#include "plugin/EditorFactory.h"
#include "plugin/Localization.h"
#include "plugin/ParameterWrapper.h"
#include "plugin/PlatformFolders.h"
#include "plugin/ProcessorSettingsManager.h"
#include "plugin/SharedSettingsFile.h"

#include <cstring>
#include <string>

namespace morvane
{
namespace
{

// Text that does not begin with a digit yields 0, because the collected section is then empty.
// "12b" yields 12.
int leadingInteger(juce::String const& text)
{
    return text.initialSectionContainingOnly("0123456789").getIntValue();
}

// The application name is the file name without its last extension, so "Amp2.prop" becomes "Amp2".
// The location itself comes from platform::settingsFile.
std::shared_ptr<SharedSettingsFile> openSettingsFile(juce::String const& fileName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = fileName.upToLastOccurrenceOf(".", false, false);
    options.filenameSuffix = "prop";
    options.folderName = platform::makerFolder;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are gathered for three seconds before being written, so a burst of edits does not
    // cause a write for each one.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return SharedSettingsFile::open(platform::settingsFile(fileName), options);
}

} // namespace

// The body's order matters: the settings file and display name come before localization, which
// reads both. The major version is the number before the first dot, so "3.10.2" gives 3, and it
// can become part of the settings file name.
ProcessorWrapper::ProcessorWrapper(std::shared_ptr<audio::BaseAudioProcessor> processorToWrap,
                                   juce::String const& displayNameToUse, juce::String const& shortNameToUse,
                                   std::uint32_t code, juce::String const& versionText, int channelLimit,
                                   BusesProperties const& buses)
    : juce::AudioProcessor(buses), shortName(shortNameToUse), pluginCode(code), displayName(displayNameToUse),
      majorVersion(leadingInteger(versionText.upToFirstOccurrenceOf(".", false, false))), version(versionText),
      maxChannels(channelLimit), processor(std::move(processorToWrap))
{
    jassert(processor != nullptr);
    settingsFile = openSettingsFile(settingsFileName(displayName, majorVersion));
    processor->setProperty(displayNamePropertyId, Variant(displayName.toStdString()), true);

    try
    {
        initializeLocalization();
        // The processor listed its presets before the language was known.
        if (auto* manager = getSettingsManager())
            manager->retranslatePresetNames();
    }
    catch (...)
    {
        // Missing or broken translations leave every text in English.
    }

    latencyPoll.startTimer(latencyPollIntervalMs);
    processor->addListener(this);
    // Indices the processor does not have are skipped, so a parameter's position in the host's
    // list can differ from its processor index. Each wrapper is therefore given the processor
    // index i.
    for (int i = 0; i < processor->getNumOfParameters(); ++i)
        if (processor->hasParameter(i))
            addParameter(new ParameterWrapper(processor, i));
    // Runs once the listener and the parameter wrappers are in place. A failure here is swallowed,
    // so the plugin still loads.
    try
    {
        restoreProcessorSettings();
    }
    catch (...)
    {}
}

// The timer and listener go first so that neither calls into an object being torn down. Exceptions
// from storing must be caught, since one leaving a destructor ends the process.
ProcessorWrapper::~ProcessorWrapper()
{
    latencyPoll.stopTimer();
    processor->removeListener(this);
    try
    {
        storeSettings();
    }
    catch (...)
    {}
}

juce::String const ProcessorWrapper::getName() const
{
    return juce::String(platform::makerFolder) + " " + shortName;
}

juce::String ProcessorWrapper::getShortName() const
{
    return shortName;
}

void ProcessorWrapper::releaseResources() {}

double ProcessorWrapper::getTailLengthSeconds() const
{
    return 0.0;
}

bool ProcessorWrapper::acceptsMidi() const
{
    return false;
}

bool ProcessorWrapper::producesMidi() const
{
    return false;
}

void ProcessorWrapper::reset()
{
    try
    {
        processor->reset();
    }
    catch (...)
    {}
}

bool ProcessorWrapper::hasEditor() const
{
    // Keep this condition in step with createEditor, which returns null in exactly the cases
    // refused here.
    return getEditorFactory() != nullptr && processor->hasUserInterface();
}

juce::AudioProcessorEditor* ProcessorWrapper::createEditor()
{
    auto const factory = getEditorFactory();
    if (factory == nullptr || !processor->hasUserInterface())
        return nullptr;
    try
    {
        return factory(*this);
    }
    catch (...)
    {
        return nullptr;
    }
}

void ProcessorWrapper::updateTrackProperties(TrackProperties const& properties)
{
    try
    {
        processor->setProperty(trackNamePropertyId, Variant(properties.name.toStdString()), true);
        // The colour travels as one unsigned 32-bit ARGB value.
        processor->setProperty(trackColourPropertyId, Variant(static_cast<unsigned int>(properties.colour.getARGB())),
                               true);
    }
    catch (...)
    {}
}

juce::String ProcessorWrapper::getHostApplicationPath() const
{
    return juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFullPathName();
}

// The limits are read from the processor afresh on each query, and the host's path is passed along
// with them to the layout rule. If anything throws, the layout is refused.
bool ProcessorWrapper::isBusesLayoutSupported(BusesLayout const& layouts) const
{
    try
    {
        busLayout::LayoutLimits limits;
        limits.maxInputBuses = processor->getNumOfInputs();
        limits.maxOutputBuses = processor->getNumOfOutputs();
        limits.maxChannels = maxChannels;
        limits.allowChannelCountChange = processor->allowChannelCountChange();
        return busLayout::isLayoutAllowed(layouts, limits, getHostApplicationPath());
    }
    catch (...)
    {
        return false;
    }
}

juce::pointer_sized_int ProcessorWrapper::handleVstManufacturerSpecific(juce::int32, juce::pointer_sized_int, void*,
                                                                        float)
{
    return 0;
}

juce::pointer_sized_int ProcessorWrapper::handleVstPluginCanDo(juce::int32, juce::pointer_sized_int, void* ptr, float)
{
    // The pointer is read as a null-terminated string, so null is ruled out before the comparison.
    // Any other question gets 0.
    if (ptr != nullptr && std::strcmp(static_cast<char const*>(ptr), "wantsChannelCountNotifications") == 0)
        return 1;
    return 0;
}

// The major version is added when the name ends in something other than a letter or digit: "Amp
// One" with major 2 gives "AmpOne.prop", while "Amp +" gives "Amp+2.prop". Names ending in a
// letter or digit thus share one settings file across major versions.
juce::String ProcessorWrapper::settingsFileName(juce::String const& name, int major)
{
    auto const base =
        juce::CharacterFunctions::isLetterOrDigit(name.getLastCharacter()) ? name : name + juce::String(major);
    return base.removeCharacters(" :") + ".prop";
}

// ---- Localization ---------------------------------------------------------------------

juce::File ProcessorWrapper::getLocalizationFile(juce::String const& name, juce::String const& language)
{
    // The code becomes part of a path, so an unknown one yields an empty File before any path is
    // built.
    if (!localization::isKnownLanguageCode(language))
        return {};
    // Folder and file stem treat the name differently: "Amp: One" gives the folder "Amp  One",
    // with two spaces, but the stem "AmpOne".
    auto const folder = name.replaceCharacter(':', ' ');
    auto const stem = name.removeCharacters(" :");
    auto const relativePath = folder + "/Localization/" + stem + "_" + language + ".loc";
    auto const candidates = platform::sharedDataCandidates(relativePath);
    for (auto const& candidate : candidates)
    {
        // A pipe, device or oversized file in a candidate's place is passed over as a missing
        // one would be.
        auto const path = candidate.getFullPathName().toStdString();
        auto const problem = files::RegularFile::problem(path, localization::maxTranslationFileBytes);
        if (!problem)
            return candidate;
        if (!files::RegularFile::isMissing(*problem))
            files::RegularFile::reportSkipped("translation file", path, *problem);
    }
    // With no candidate accepted, the system-wide path is returned anyway. A non-empty result
    // therefore does not mean the file exists, and callers must check it.
    auto const roots = platform::currentRoots();
    return roots.systemData.getChildFile(platform::makerFolder).getChildFile(relativePath);
}

// Tries the processor's own name, then its display name property, then a fixed fallback name, all
// with the same language code. A stored language choice wins over the system language when its
// code is known.
void ProcessorWrapper::initializeLocalization()
{
    auto const defaultCode = localization::defaultCodeForSystemLanguage(localization::systemLanguage());
    auto& settings = getSettingsFile();
    auto const stored = settings.getValue("UI-Language");
    // Only one of the eight known codes ever goes into a path.
    auto const code = localization::isKnownLanguageCode(stored) ? stored : defaultCode;

    // Repeats the check made in getLocalizationFile, whose result alone cannot tell a found file
    // from its fallback path.
    auto const usable = [](juce::File const& file) {
        return !files::RegularFile::problem(file.getFullPathName().toStdString(),
                                            localization::maxTranslationFileBytes);
    };
    auto candidate = getLocalizationFile(juce::String::fromUTF8(processor->getName().c_str()), code);
    if (!usable(candidate) && processor->hasProperty(displayNamePropertyId))
    {
        auto const name = processor->getPropertyValue(displayNamePropertyId).get<std::string>();
        candidate = getLocalizationFile(juce::String::fromUTF8(name.c_str()), code);
    }
    if (!usable(candidate))
        candidate = getLocalizationFile("Sorvellin", code);

    // The language is recorded from the code, whether or not a translation file was found for it.
    editing::properties::globalPropertiesContainer().setProperty(editing::properties::languagePropertyId,
                                                                 localization::languageForCode(code), true);
    localization::installTranslations(candidate);
}

} // namespace morvane
