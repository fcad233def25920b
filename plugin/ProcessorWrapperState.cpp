// The host state blob, the host's programs (the preset table) and the settings kept in the
// settings file.

#include "plugin/ProcessorWrapper.h"

#include "core/editing/EditingCore.h"
#include "core/files/MemoryStream.h"
#include "plugin/Localization.h"
#include "plugin/ParameterWrapper.h"
#include "plugin/PresetText.h"
#include "plugin/ProcessorSettingsManager.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace morvane
{
namespace
{

/** The four-character code MRVN as a big-endian number. */
constexpr std::int32_t stateMagic = 0x4D52564E;
/** Before the UTF-8 preset name that follows the processor state. */
constexpr std::uint64_t nameTag = 0x8704AF4A0943473Full;
/** Before the 0-terminated ISO 8859-1 preset name of the oldest layouts: the snapshots' marker. */
constexpr std::uint64_t legacyNameTag = ProcessorSettingsManager::presetNameMarker;

/** A framework string of raw bytes: one ISO 8859-1 character per byte. */
juce::String latin1(std::string const& bytes)
{
    juce::String text;
    text.preallocateBytes(bytes.size() * 2 + 1);
    for (unsigned char const byte : bytes)
        text += juce::String::charToString(static_cast<juce::juce_wchar>(byte));
    return text;
}

} // namespace

std::uint32_t ProcessorWrapper::versionNumber(juce::String const& versionText)
{
    juce::StringArray tokens;
    tokens.addTokens(versionText, ".", "");
    auto const field = [&](int i) -> std::uint32_t {
        if (i >= tokens.size())
            return 0;
        return static_cast<std::uint32_t>(tokens[i].initialSectionContainingOnly("0123456789").getLargeIntValue());
    };
    return field(0) * 65536u + field(1) * 256u + field(2);
}

ProcessorSettingsManager* ProcessorWrapper::getSettingsManager() const noexcept
{
    return dynamic_cast<ProcessorSettingsManager*>(processor.get());
}

// ---- Programs ---------------------------------------------------------------------------

int ProcessorWrapper::getNumPrograms()
{
    auto* manager = getSettingsManager();
    // Hosts expect at least one program.
    return manager != nullptr ? juce::jmax(1, manager->getNumPresets()) : 1;
}

int ProcessorWrapper::getCurrentProgram()
{
    auto* manager = getSettingsManager();
    return manager != nullptr ? manager->getCurrentPresetIndex() : 0;
}

void ProcessorWrapper::setCurrentProgram(int index)
{
    auto* manager = getSettingsManager();
    if (manager == nullptr || index < 0 || index >= manager->getNumPresets())
        return;
    // The framework's client passes the host's program parameter on again with a later
    // block; the program in use is not loaded over the values set since.
    if (index == manager->getCurrentPresetIndex())
        return;
    // Hosts re-send the program of a state they just restored; that must not overwrite the
    // restored settings with the preset's.
    if (getMillisecondCounter() - lastStateLoadMs < programChangeGuardMs)
        return;
    try
    {
        manager->setCurrentPresetIndex(index);
    }
    catch (...)
    {}
}

juce::String const ProcessorWrapper::getProgramName(int index)
{
    auto* manager = getSettingsManager();
    if (manager == nullptr || index < 0 || index >= manager->getNumPresets())
        return {};
    return manager->getPreset(index).name;
}

void ProcessorWrapper::changeProgramName(int index, juce::String const& newName)
{
    if (auto* manager = getSettingsManager())
        manager->renamePreset(index, newName);
}

// ---- Host state -------------------------------------------------------------------------

void ProcessorWrapper::getStateInformation(juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation(destData);
}

void ProcessorWrapper::setStateInformation(void const* data, int sizeInBytes)
{
    setCurrentProgramStateInformation(data, sizeInBytes);
}

void ProcessorWrapper::getCurrentProgramStateInformation(juce::MemoryBlock& destData)
{
    try
    {
        auto stream = std::make_shared<files::MemoryStream>(1024);
        stream->writeInt32(stateMagic);
        stream->writeUInt32(pluginCode);
        stream->writeInt32(static_cast<std::int32_t>(versionNumber(version)));
        processor->saveState(stream);
        stream->writeUInt64(nameTag);
        auto* manager = getSettingsManager();
        stream->writeString(manager != nullptr ? manager->getCurrentPresetName().toStdString() : std::string());
        destData.replaceAll(stream->getData(), static_cast<std::size_t>(stream->getLength()));
        // A discrete parameter the host set between steps is saved as the host's value (an
        // older reader snaps it to the same step), so a restore gives the host that value.
        std::map<std::int32_t, ParameterWrapper*> wrappers;
        for (auto* parameter : getParameters())
            if (auto* wrapper = dynamic_cast<ParameterWrapper*>(parameter); wrapper != nullptr && wrapper->isDiscrete())
                wrappers[wrapper->getProcessorIndex()] = wrapper;
        auto* bytes = static_cast<std::uint8_t*>(destData.getData());
        forEachSavedValue(bytes, destData.getSize(), [&](std::int32_t index, float, std::size_t offset) {
            if (auto const found = wrappers.find(index); found != wrappers.end())
            {
                float const value = found->second->denormalise(found->second->getValue());
                std::uint32_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                for (int b = 0; b < 4; ++b)
                    bytes[offset + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
            }
        });
    }
    catch (...)
    {
        // A state that cannot be written leaves the host's block empty.
        destData.reset();
    }
}

void ProcessorWrapper::setCurrentProgramStateInformation(void const* data, int sizeInBytes)
{
    loadHostState(data, sizeInBytes);
}

bool ProcessorWrapper::loadHostState(void const* data, int sizeInBytes)
{
    lastStateLoadMs = getMillisecondCounter();
    bool loaded = false;
    {
        // The host's own state load: the host knows these values already.
        juce::ScopedValueSetter<bool> const loading(loadingHostState, true);
        loaded = readHostState(data, sizeInBytes, true);
    }
    lastStateLoadMs = getMillisecondCounter();
    return loaded;
}

bool ProcessorWrapper::checkHostState(void const* data, int sizeInBytes)
{
    return readHostState(data, sizeInBytes, false);
}

bool ProcessorWrapper::readHostState(void const* data, int sizeInBytes, bool apply)
{
    if (data == nullptr || sizeInBytes < 12)
        return false;
    try
    {
        auto stream = std::make_shared<files::MemoryStream>(1024);
        stream->write(data, sizeInBytes);
        stream->setPosition(0);
        std::int32_t magic = 0;
        std::uint32_t code = 0;
        std::int32_t versionField = 0;
        if (!stream->readInt32(magic) || magic != stateMagic || !stream->readUInt32(code) || code != pluginCode ||
            !stream->readInt32(versionField))
            return false;
        lastStateApplied = false;
        if (!parseSettings(stream, static_cast<unsigned int>(versionField), apply))
            return false;
        if (apply && lastStateApplied)
        {
            // A discrete value the host set between steps was saved as it was: the host gets
            // it back exactly, the processor holds its step.
            std::map<std::int32_t, ParameterWrapper*> wrappers;
            for (auto* parameter : getParameters())
                if (auto* wrapper = dynamic_cast<ParameterWrapper*>(parameter))
                    wrappers[wrapper->getProcessorIndex()] = wrapper;
            forEachSavedValue(static_cast<std::uint8_t const*>(data), static_cast<std::size_t>(sizeInBytes),
                              [&](std::int32_t index, float value, std::size_t) {
                                  if (auto const found = wrappers.find(index); found != wrappers.end())
                                      found->second->keepHostValue(found->second->normalise(value));
                              });
        }
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool ProcessorWrapper::parseSettings(std::shared_ptr<files::InputStream> stream, unsigned int, bool apply)
{
    // Everything is parsed and checked before anything is applied, so a refused blob changes
    // nothing at all.
    auto const start = stream->getPosition();
    if (!processor->checkState(stream))
        return false;
    auto const name = parsePresetName(*stream);
    if (!name)
        return false;
    if (!apply)
        return true;
    stream->setPosition(start);
    if (!processor->loadState(stream))
        return false;
    lastStateApplied = true;
    if (*name)
        if (auto* manager = getSettingsManager())
            manager->setCurrentPresetName(**name);
    return true;
}

void ProcessorWrapper::forEachSavedValue(std::uint8_t const* blob, std::size_t size,
                                         std::function<void(std::int32_t, float, std::size_t)> const& function)
{
    // Header (magic, code, version), then the processor state: int32 count and the
    // (int32 index, float value) pairs, all little-endian.
    constexpr std::size_t header = 12;
    auto const read32 = [blob](std::size_t at) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b)
            bits = (bits << 8) | blob[at + static_cast<std::size_t>(b)];
        return bits;
    };
    if (blob == nullptr || size < header + 4)
        return;
    auto const count = static_cast<std::int32_t>(read32(header));
    if (count < 0 || static_cast<std::size_t>(count) > (size - header - 4) / 8)
        return;
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
    {
        std::size_t const at = header + 4 + 8 * k;
        auto const bits = read32(at + 4);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        function(static_cast<std::int32_t>(read32(at)), value, at + 4);
    }
}

std::optional<std::optional<juce::String>> ProcessorWrapper::parsePresetName(files::InputStream& stream)
{
    auto const start = stream.getPosition();
    auto const remaining = stream.getRemaining();
    if (remaining == 0)
        return std::optional<juce::String>(); // an older layout without a name
    if (remaining < 8)
        return std::nullopt;
    std::uint64_t tag = 0;
    if (stream.readUInt64(tag) && tag == nameTag)
    {
        std::int32_t length = 0;
        auto const lengthAt = stream.getPosition();
        if (!stream.readInt32(length) || length < 0 || length > stream.getRemaining())
            return std::nullopt;
        stream.setPosition(lengthAt);
        auto const bytes = stream.readString();
        return std::optional<juce::String>(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())));
    }
    if (tag == legacyNameTag && stream.getPosition() == start + 8)
    {
        std::string bytes;
        std::uint8_t byte = 0;
        while (stream.readUInt8(byte) && byte != 0)
            bytes.push_back(static_cast<char>(byte));
        return std::optional<juce::String>(latin1(bytes));
    }
    stream.setPosition(start);
    return std::optional<juce::String>();
}

// ---- Settings file ------------------------------------------------------------------------

juce::String ProcessorWrapper::getProcessorKeyName() const
{
    return juce::String::fromUTF8(processor->getName().c_str()).replaceCharacter(' ', '-');
}

void ProcessorWrapper::restorePersistentProperties(juce::PropertiesFile& settings, juce::String const& key,
                                                   PropertyContainer& container,
                                                   std::list<std::tuple<int, std::string>> const& persistent)
{
    std::map<juce::String, int> ids;
    for (auto const& [id, name] : persistent)
        ids[juce::String::fromUTF8(name.c_str())] = id;
    if (ids.empty())
        return;
    // Checked as preset text is: the framework's parser can loop for ever on a stored value.
    auto const stored = PresetText::parse(settings.getValue(key));
    if (stored == nullptr)
        return;
    for (auto* child : stored->getChildIterator())
    {
        auto const found = ids.find(child->getTagName());
        if (found == ids.end() || !container.hasProperty(found->second))
            continue;
        try
        {
            container.getPropertyValue(found->second).fromString(child->getStringAttribute("val").toStdString());
            container.notifyPropertyChange(found->second);
        }
        catch (...)
        {
            // A value that does not parse or is refused is skipped; the others still apply.
        }
    }
}

void ProcessorWrapper::storePersistentProperties(juce::PropertiesFile& settings, juce::String const& key,
                                                 juce::String const& elementName, PropertyContainer const& container,
                                                 std::list<std::tuple<int, std::string>> const& persistent)
{
    if (persistent.empty())
        return;
    juce::XmlElement element(elementName);
    for (auto const& [id, name] : persistent)
    {
        if (!container.hasProperty(id))
            continue;
        auto* child = element.createNewChildElement(juce::String::fromUTF8(name.c_str()));
        child->setAttribute("val", juce::String::fromUTF8(container.getPropertyValue(id).toString().c_str()));
    }
    settings.setValue(key, &element);
}

void ProcessorWrapper::restoreProcessorSettings()
{
    auto* manager = getSettingsManager();
    if (manager == nullptr)
        return;
    std::list<std::tuple<int, std::string>> persistent;
    manager->getPersistentProperties(persistent);
    restorePersistentProperties(getSettingsFile(), getProcessorKeyName() + "-Processor-Settings", *processor,
                                persistent);
}

void ProcessorWrapper::storeSettings()
{
    auto& settings = getSettingsFile();
    auto const language = editing::properties::globalPropertiesContainer().getProperty(
        editing::properties::languagePropertyId, editing::UILanguage::English);
    settings.setValue("UI-Language", localization::codeForLanguage(language));

    if (auto* manager = getSettingsManager())
    {
        std::list<std::tuple<int, std::string>> persistent;
        manager->getPersistentProperties(persistent);
        storePersistentProperties(settings, getProcessorKeyName() + "-Processor-Settings", "PROCESSOR-SETTINGS",
                                  *processor, persistent);
    }
}

std::uint32_t ProcessorWrapper::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

void ProcessorWrapper::settingsChanged()
{
    // Undo, redo, A/B and presets load whole settings without per-parameter announcements:
    // tell the host the new values so it never shows or writes back stale ones. A state the
    // host itself restores needs no echo.
    if (loadingHostState)
        return;
    // The framework's client passes values on to the host at once only on the plug-in's
    // message thread. From any other thread (a program change through the host's program
    // parameter) it would send them with a later block, over values the host set meanwhile;
    // and from inside the host's own parameter call not at all. So elsewhere the host is
    // told from the plug-in's message loop, with the values of that moment.
    if (juce::MessageManager::existsAndIsCurrentThread())
        announceValuesToHost();
    triggerAsyncUpdate();
}

void ProcessorWrapper::handleAsyncUpdate()
{
    announceValuesToHost();
}

void ProcessorWrapper::announceValuesToHost()
{
    for (auto* parameter : getParameters())
        if (auto* wrapper = dynamic_cast<ParameterWrapper*>(parameter))
            wrapper->sendValueChangedMessageToListeners(wrapper->getValue());
}

} // namespace morvane
