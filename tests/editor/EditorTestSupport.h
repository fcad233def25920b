#pragma once

// Shared pieces of the editor tests: a processor built like the plug-in's own over a
// temporary preset tree, a user interface that records its refreshes, and desktop services
// with a settable clock, an in-memory clipboard and a record of opened URLs.

#include "../plugin/SettingsTestProcessor.h"
#include "editor/DesktopServices.h"
#include "editor/ProcessorParameterSlider.h"
#include "editor/ProcessorUI.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace juce
{
// The framework's own dispatcher on Linux (modal loops are off).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace morvane::testing
{

class FakeDesktop : public DesktopServices
{
public:
    FakeDesktop() { DesktopServices::set(this); }
    ~FakeDesktop() override { DesktopServices::set(nullptr); }
    FakeDesktop(FakeDesktop const&) = delete;
    FakeDesktop& operator=(FakeDesktop const&) = delete;

    double nowMs() override { return now; }
    juce::String getClipboardText() override { return clipboard; }
    void setClipboardText(juce::String const& text) override { clipboard = text; }
    bool openUrl(juce::URL const& url) override
    {
        openedUrls.push_back(url.toString(false));
        return true;
    }

    double now = 1000.0;
    juce::String clipboard;
    std::vector<juce::String> openedUrls;
};

/** A user interface with one slider per parameter named in the constructor. */
class RecordingUI : public audio::ProcessorUI
{
public:
    explicit RecordingUI(audio::BaseAudioProcessor* owner, std::vector<int> sliderParameters = {}) : ProcessorUI(owner)
    {
        for (int index : sliderParameters)
        {
            auto name = juce::String::fromUTF8(owner->getParameterDescription(index).name.c_str());
            auto& slider = *sliders.emplace_back(std::make_unique<ProcessorParameterSlider>(name));
            slider.attach(owner, index);
            addAndMakeVisible(slider);
        }
        attachToProcessor();
    }
    ~RecordingUI() override { detachFromProcessor(); }

    void updateParameterControls() override
    {
        ++fullRefreshes;
        for (auto& slider : sliders)
            slider->attach(getProcessor(), slider->getParameterIndex());
    }
    void updateParameterControl(int index, float value) override { singleRefreshes.emplace_back(index, value); }

    int languageMessages = 0;
    int fullRefreshes = 0;
    std::vector<std::pair<int, float>> singleRefreshes;
    std::vector<std::unique_ptr<ProcessorParameterSlider>> sliders;

protected:
    void showLanguageChangedMessage() override { ++languageMessages; }
};

/** Records gestures and changes a processor announces. */
class GestureRecorder : public audio::BaseAudioProcessor::Listener
{
public:
    explicit GestureRecorder(audio::BaseAudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~GestureRecorder() override { processor.removeListener(this); }
    GestureRecorder(GestureRecorder const&) = delete;
    GestureRecorder& operator=(GestureRecorder const&) = delete;

    void parameterStartGesture(int index) override { events.add("start " + juce::String(index)); }
    void parameterEndGesture(int index) override { events.add("end " + juce::String(index)); }
    void parameterChanged(int, float, void* sender) override { senders.push_back(sender); }

    audio::BaseAudioProcessor& processor;
    juce::StringArray events;
    std::vector<void*> senders;
};

/** Delivers the messages already posted to the message thread, then returns. */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {}
}

} // namespace morvane::testing
