#pragma once

#include "core/audio/BaseAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{

/**
 * A slider bound to one processor parameter by index. It takes range, step and default from
 * the parameter's description, writes every user change to the processor (as the enclosing
 * ProcessorUI, so the editor does not refresh itself from its own change), and wraps each
 * user action in one host gesture: a drag from press to release, a wheel step, a
 * double-click or a text entry each give one start and one end.
 *
 * Holding Ctrl, Alt or Command (not Shift) gives fine steps: a drag moves a quarter step per
 * pixel and the wheel one step per notch, at most one step per 50 ms. Message thread only.
 */
class ProcessorParameterSlider : public juce::Slider
{
public:
    /** Fine steps are at least this many milliseconds apart. */
    static constexpr double fineStepIntervalMs = 50.0;

    /** name is the parameter's name, so the editor can tell which parameter it edits. */
    explicit ProcessorParameterSlider(juce::String const& name);
    /** Ends a gesture this slider opened. */
    ~ProcessorParameterSlider() override;

    /** Binds to parameter index of processor: range, step (0.1 raised to the decimals),
        default for double-click and Alt-click, and the current value without writing it
        back. */
    void attach(audio::BaseAudioProcessor* processor, int index);

    void mouseDown(juce::MouseEvent const& event) override;
    void mouseDrag(juce::MouseEvent const& event) override;
    void mouseWheelMove(juce::MouseEvent const& event, juce::MouseWheelDetails const& wheel) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

    /** Ends an open gesture of this slider. */
    void endGesture();

    int getParameterIndex() const noexcept { return parameterIndex; }
    float getInterval() const noexcept { return interval; }
    float getDefaultValue() const noexcept { return defaultValue; }
    bool isGestureOpen() const noexcept { return gestureOpen; }

    /** User changes are written to the processor. */
    bool sendToProcessor = true;

private:
    static bool isFineModifier(juce::ModifierKeys const& modifiers) noexcept;
    bool isHorizontalStyle() const noexcept;
    audio::ProcessorParameter* boundParameter() const noexcept;
    void openGesture();
    float valueAtParameterPrecision() const;

    audio::BaseAudioProcessor* processor = nullptr;
    int parameterIndex = -1;
    int decimals = 0;
    float interval = 1.0f;
    float defaultValue = 0.0f;
    juce::Point<int> lastMousePosition;
    double lastEventTime = 0.0;
    bool fineWheelActive = false;
    bool gestureOpen = false;
    bool dragging = false;
};

} // namespace morvane
