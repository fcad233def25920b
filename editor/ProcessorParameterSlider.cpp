/*
 * Feeds slider moves into one processor parameter and tells the host where a user's edit begins
 * and ends. attach() copies the parameter's range and value into the slider; after that, JUCE's
 * own mouse handling and the fine steps both end in setValue(), which calls valueChanged(). That
 * opens a gesture at the first real change and writes the value. The gesture closes in
 * stoppedDragging() during a drag, otherwise at the end of valueChanged() itself.
 */
#include "editor/ProcessorParameterSlider.h"

#include "editor/DesktopServices.h"
#include "editor/ProcessorUI.h"

#include <algorithm>
#include <cmath>

namespace morvane
{

ProcessorParameterSlider::ProcessorParameterSlider(juce::String const& name) : juce::Slider(name) {}

ProcessorParameterSlider::~ProcessorParameterSlider()
{
    // A slider deleted in mid-drag would otherwise leave inGesture set and the listeners without
    // their end call. The processor must still be alive here.
    endGesture();
}

audio::ProcessorParameter* ProcessorParameterSlider::boundParameter() const noexcept
{
    return processor != nullptr ? processor->getParameter(parameterIndex) : nullptr;
}

void ProcessorParameterSlider::attach(audio::BaseAudioProcessor* processorToUse, int index)
{
    // Runs before the members change, because endGesture() finds its parameter through the old
    // processor and index.
    if (processorToUse != processor || index != parameterIndex)
        endGesture();
    processor = processorToUse;
    parameterIndex = index;
    if (processor == nullptr || !processor->hasParameter(index))
        return;
    auto const description = processor->getParameterDescription(index);
    defaultValue = description.defaultValue;
    decimals = std::clamp(description.decimals, 0, 9);
    interval = std::pow(0.1f, static_cast<float>(decimals));
    setRange(description.minValue, description.maxValue, interval);
    setValue(processor->getParameterValue(index), juce::dontSendNotification);
    setDoubleClickReturnValue(true, defaultValue, juce::ModifierKeys::altModifier);
}

bool ProcessorParameterSlider::isFineModifier(juce::ModifierKeys const& modifiers) noexcept
{
    return modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown();
}

bool ProcessorParameterSlider::isHorizontalStyle() const noexcept
{
    switch (getSliderStyle())
    {
        case LinearHorizontal:
        case LinearBar:
        case RotaryHorizontalDrag:
        case TwoValueHorizontal:
        case ThreeValueHorizontal:
            return true;
        default:
            return false;
    }
}

void ProcessorParameterSlider::openGesture()
{
    if (gestureOpen || processor == nullptr)
        return;
    // When the parameter is already in a gesture, the listeners hear no second start.
    if (auto* parameter = boundParameter(); parameter != nullptr && !parameter->inGesture)
    {
        parameter->inGesture = true;
        processor->forEachListener([this](auto& listener) { listener.parameterStartGesture(parameterIndex); });
    }
    gestureOpen = true;
}

void ProcessorParameterSlider::endGesture()
{
    if (!gestureOpen)
        return;
    // Cleared before the listeners run, so a call back into endGesture() returns at once.
    gestureOpen = false;
    if (auto* parameter = boundParameter())
    {
        parameter->inGesture = false;
        processor->forEachListener([this](auto& listener) { listener.parameterEndGesture(parameterIndex); });
    }
}

void ProcessorParameterSlider::valueChanged()
{
    openGesture();
    if (sendToProcessor && processor != nullptr)
    {
        // Sent as the enclosing editor, which therefore skips its own change.
        void* const sender = findParentComponentOfClass<audio::ProcessorUI>();
        processor->setParameterValue(parameterIndex, valueAtParameterPrecision(), sender, true);
    }
    // A change outside a drag (the fine steps) is a gesture of its own.
    if (!dragging)
        endGesture();
}

float ProcessorParameterSlider::valueAtParameterPrecision() const
{
    // The slider snaps from its minimum in steps of a binary fraction, which leaves tiny
    // residues (0 becomes 7e-7 from -48 in steps of 0.1): round to the parameter's decimals.
    auto const scale = std::pow(10.0, decimals);
    // With one decimal the scale is 10: 2.4999998 becomes 24.999998, rounds to 25 and is sent as
    // 2.5.
    return static_cast<float>(std::round(getValue() * scale) / scale);
}

void ProcessorParameterSlider::startedDragging()
{
    dragging = true;
}

void ProcessorParameterSlider::stoppedDragging()
{
    dragging = false;
    // Does nothing after a press that changed no value, since no gesture was opened.
    endGesture();
}

void ProcessorParameterSlider::mouseDown(juce::MouseEvent const& event)
{
    juce::Slider::mouseDown(event);
    lastMousePosition = event.getPosition();
    lastEventTime = DesktopServices::get().nowMs();
}

void ProcessorParameterSlider::mouseDrag(juce::MouseEvent const& event)
{
    if (!isFineModifier(event.mods))
    {
        if (isEnabled())
            juce::Slider::mouseDrag(event);
        return;
    }
    auto const now = DesktopServices::get().nowMs();
    // Movement inside the interval is not lost: lastMousePosition stays put, so the next accepted
    // event covers it too.
    if (now - lastEventTime <= fineStepIntervalMs)
        return;
    // Right or up raises the value; screen y grows downwards, hence the swapped operands.
    auto const delta = isHorizontalStyle() ? event.position.x - static_cast<float>(lastMousePosition.x)
                                           : static_cast<float>(lastMousePosition.y) - event.position.y;
    // With a step of 0.1, a move of 8 pixels adds 8 * 0.1 * 0.25 = 0.2.
    setValue(getValue() + static_cast<double>(delta * interval * 0.25f), juce::sendNotificationSync);
    lastMousePosition = event.getPosition();
    lastEventTime = now;
}

void ProcessorParameterSlider::mouseWheelMove(juce::MouseEvent const& event, juce::MouseWheelDetails const& wheel)
{
    if (!isFineModifier(event.mods))
    {
        // Momentum events that follow a fine wheel move are swallowed even after the key is
        // released, so they cannot add full-size steps. The next real wheel event clears the flag.
        if (!wheel.isInertial)
            fineWheelActive = false;
        else if (fineWheelActive)
            return;
        juce::Slider::mouseWheelMove(event, wheel);
        return;
    }
    fineWheelActive = true;
    auto const now = DesktopServices::get().nowMs();
    if (now - lastEventTime <= fineStepIntervalMs)
        return;
    if (!wheel.isInertial)
    {
        auto step = wheel.deltaY >= 0.0f ? interval : -interval;
        if (wheel.isReversed)
            step = -step;
        // Calls startedDragging() now and stoppedDragging() at the end of the scope, so the step
        // is reported as one complete gesture.
        ScopedDragNotification drag(*this);
        setValue(getValue() + static_cast<double>(step), juce::sendNotificationSync);
    }
    lastEventTime = now;
}

} // namespace morvane
