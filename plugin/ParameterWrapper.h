#pragma once

#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/ParameterDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

namespace morvane
{

/**
 * One parameter of a processor presented to the host as a framework parameter.
 *
 * Maps the parameter's own range to the host's 0..1, linearly or, for a logarithmic
 * parameter (scaleKind 1), on the base-10 logarithm. Host changes go to the processor with
 * this wrapper as sender; as a processor listener it forwards to the host, inside a
 * gesture only, every change of its parameter that neither it nor the processor sent.
 *
 * Threads: getValue, setValue and getText may come from the host's audio thread; they
 * read the range atomically and allocate nothing except getText's result. update() runs
 * on the message thread (construction and format changes).
 */
class ParameterWrapper : public juce::AudioProcessorParameter, public audio::BaseAudioProcessor::Listener
{
public:
    /** Wraps parameter processorIndex of processor, reads its description and range and
        joins the processor's listener list. Message thread. */
    ParameterWrapper(std::shared_ptr<audio::BaseAudioProcessor> processor, int processorIndex);

    /** Leaves the processor's listener list first, so the processor never calls a destroyed
        wrapper, then releases the processor. */
    ~ParameterWrapper() override;

    /** The parameter's value, normalised: for a discrete parameter the host's own value
        between steps (see keepHostValue) while the processor still holds the step it selects.
        Any thread; allocates nothing. */
    float getValue() const override;
    /** Sets the denormalised value with this wrapper as sender; listeners are told. Any
        thread; allocates nothing; never throws. A continuous parameter keeps the value
        exactly, also one closer to the current value than the processor's change threshold
        (then silently); a discrete one keeps newValue for getValue (keepHostValue). */
    void setValue(float newValue) override;
    /** The default value, normalised. */
    float getDefaultValue() const override;
    /** The name cut to maximumStringLength characters; empty for a length of 0 or less. */
    juce::String getName(int maximumStringLength) const override;
    /** The unit. */
    juce::String getLabel() const override;
    /** max − min rounded (halves to even) plus 1 for a discrete parameter; otherwise the
        framework's continuous count. */
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isAutomatable() const override;
    bool isMetaParameter() const override;
    /** The processor's text for the denormalised value; cut to maximumStringLength
        characters when that is above 0. Allocates. */
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    /** For a discrete parameter, the value whose own text (as getText gives it, or, on the
        message thread, its English source) equals text, ignoring case and surrounding
        blanks. Otherwise the number at the start of text (0 when none), normalised and kept
        within 0..1, so a host never receives a value outside the normalised range, NaN or
        infinity. Allocates. */
    float getValueForText(juce::String const& text) const override;

    /** Re-reads the description and the range. Message thread. */
    void update();

    /** x in 0..1 for value v in the parameter's own unit (not clamped). */
    float normalise(float value) const noexcept;
    /** The value in the parameter's own unit for x (not clamped). */
    float denormalise(float normalisedValue) const noexcept;

    /** The processor index of the wrapped parameter. */
    int getProcessorIndex() const noexcept { return processorIndex; }
    /** For a discrete parameter: getValue gives normalisedValue (clamped to 0..1) as long as
        the processor holds the step it selects, so a host reads back, saves and restores
        exactly the value it set between steps. Nothing kept for a value that selects another
        step than the processor's, or for a continuous parameter. Any thread; allocates
        nothing. */
    void keepHostValue(float normalisedValue) noexcept;
    /** True between the processor's start and end gesture for this parameter. */
    bool isGestureActive() const noexcept { return gestureActive.load(); }

    void parameterChanged(int index, float value, void* sender) override;
    void parameterStartGesture(int index) override;
    void parameterEndGesture(int index) override;
    void formatChanged(audio::AudioFormat const& input, audio::AudioFormat const& output) override;

private:
    /** The value in the parameter's own unit whose text is text, if any (see getValueForText). */
    std::optional<float> optionForText(juce::String const& text) const;

    std::shared_ptr<audio::BaseAudioProcessor> processor;
    int processorIndex;
    std::atomic<float> normMin{0.0f};
    std::atomic<float> normMax{0.0f};
    std::atomic<bool> logarithmic{false};
    audio::ParameterDescription description;
    std::atomic<bool> gestureActive{false};
    /** The host's value between steps, or −1 for none, and the step it was kept for. */
    std::atomic<float> keptHostValue{-1.0f};
    std::atomic<float> keptStep{0.0f};
};

} // namespace morvane
