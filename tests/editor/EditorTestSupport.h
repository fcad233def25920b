#pragma once

// Shared pieces of the editor tests: a processor built like the plug-in's own over a
// temporary preset tree, a user interface that records its refreshes, and desktop services
// with a settable clock, an in-memory clipboard and a record of opened URLs.

#include "../plugin/SettingsTestProcessor.h"
#include "editor/DesktopServices.h"
#include "editor/ProcessorParameterSlider.h"
#include "editor/ProcessorUI.h"
#include "tools/common/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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

/** A host's automation on another thread: one sweep over every parameter of a processor per
    block, each value moving a tenth of its range (announced), from construction until stop.
    Counts the blocks completed and the changes the processor announced on that thread. */
class AutomationThread : private audio::BaseAudioProcessor::Listener
{
public:
    /** Starts the blocks, pauseBetweenBlocks apart (zero: back to back). Message thread. */
    explicit AutomationThread(audio::BaseAudioProcessor& p, std::chrono::microseconds pauseBetweenBlocks = {})
        : processor(p), pause(pauseBetweenBlocks)
    {
        processor.addListener(this);
        thread = std::thread([this] { run(); });
    }
    ~AutomationThread() override
    {
        stop();
        processor.removeListener(this);
    }
    AutomationThread(AutomationThread const&) = delete;
    AutomationThread& operator=(AutomationThread const&) = delete;

    /** Returns once `count` more blocks have completed; false after a minute (a hang). */
    bool waitForBlocks(long long count) const
    {
        auto const target = blocks.load() + count;
        auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (blocks.load() < target)
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    /** Ends the blocks and joins the thread; idempotent. */
    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    long long getBlocks() const { return blocks.load(); }
    long long getChanges() const { return changes.load(); }

private:
    void run()
    {
        onAutomationThread = true;
        float phase = 0.0f;
        while (running.load())
        {
            for (int i = 0; i < processor.getNumOfParameters(); ++i)
            {
                auto const d = processor.getParameterDescription(i);
                processor.setParameterValue(i, d.minValue + (d.maxValue - d.minValue) * phase, nullptr, true);
            }
            phase = phase > 0.9f ? 0.0f : phase + 0.1f;
            blocks.fetch_add(1);
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
    }

    void parameterChanged(int, float, void*) override
    {
        if (onAutomationThread)
            changes.fetch_add(1);
    }

    static inline thread_local bool onAutomationThread = false;
    audio::BaseAudioProcessor& processor;
    std::chrono::microseconds const pause;
    std::atomic<bool> running{true};
    std::atomic<long long> blocks{0};
    std::atomic<long long> changes{0};
    std::thread thread;
};

/** The entries in a processor's listener list. */
inline int listenerCount(audio::BaseAudioProcessor& processor)
{
    int count = 0;
    processor.forEachListener([&count](audio::BaseAudioProcessor::Listener&) { ++count; });
    return count;
}

/** Delivers the messages already posted to the message thread, then returns. */
using quellum::tools::dispatchPendingMessages;

} // namespace morvane::testing
