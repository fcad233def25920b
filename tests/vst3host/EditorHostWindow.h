#pragma once

#include "TemporaryRoots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quellum::testing
{

/** Points the plug-in's settings and user data at temporary folders while it lives. */
class TemporaryConfig
{
public:
    /** The settings file the plug-in writes. */
    juce::File settingsFile() const { return roots.settingsFile(); }

    /** The stored "UI-SETTINGS" element of the editor; null when there is none. */
    std::unique_ptr<juce::XmlElement> uiSettings() const
    {
        auto const settings = juce::parseXML(settingsFile());
        if (settings == nullptr)
            return {};
        for (auto* value : settings->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "Quellum-3-Settings")
                if (auto* element = value->getChildByName("UI-SETTINGS"))
                    return std::make_unique<juce::XmlElement>(*element);
        return {};
    }

    morvane::testing::TemporaryRoots roots{morvane::testing::TemporaryRoots::ThroughEnvironment{}};
};

/** A host's editor window: the plug-in's editor as the content of a document window. */
class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow(juce::Component& editor)
        : juce::DocumentWindow("Quellum 3", juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar(false);
        setContentNonOwned(&editor, true);
        setTopLeftPosition(40, 40);
        setVisible(true);
    }
    ~HostWindow() override { clearContentComponent(); }
    HostWindow(HostWindow const&) = delete;
    HostWindow& operator=(HostWindow const&) = delete;
};

} // namespace quellum::testing
