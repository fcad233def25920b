#pragma once

#include "editor/ProcessorHeaderComponent.h"
#include "editor/ProcessorParameterSlider.h"
#include "editor/ProcessorUI.h"
#include "editor/QuellumDisplayCurves.h"
#include "plugin/QuellumProcessor.h"
#include "ui/Axis.h"
#include "ui/CurveEditor.h"
#include "ui/EqualizerCurveEditor.h"
#include "ui/IconButton.h"
#include "ui/Range.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace morvane::audio
{

/**
 * The plug-in's editor: the header bar; the "Reverb Estimation" group (Voice or Other mode
 * with their own controls) and the "Early Reflections" group (learn, show the filter curve,
 * enable the filter); the output mix (dry and reverb levels with their switches), spectral
 * smoothing, difference monitoring and the emphasis switch; and one equaliser curve editor
 * between three axes that shows the input and output spectra, the reverb profile, the
 * emphasis bands and the early-reflections filter with its handles.
 *
 * Every control that edits a parameter bears the parameter's name. Each button has its own
 * click handler; a click stores one undo step first, then runs the handler, which writes its
 * parameters inside host gestures. A knob drag stores one undo step at its start. All bounds
 * are set in resized(). A 40 ms timer animates the displays. Message thread only; the learned
 * early-reflections estimate is the only processor state touched other than through
 * parameters, and always under the processor's processLock.
 */
class QuellumUI : public ProcessorUI,
                  public juce::Timer,
                  public CurveEditor::Listener,
                  public EqualizerCurveEditor::Listener,
                  public ProcessorHeaderComponent::Listener,
                  public juce::Slider::Listener
{
public:
    /** The size the editor opens at, which is also its minimum. */
    static constexpr int initialWidth = 736;
    static constexpr int initialHeight = 400;
    /** The display timer's period in milliseconds. */
    static constexpr int timerIntervalMs = 40;

    /** Curves of the spectrum curve editor. */
    static constexpr int inputSpectrumCurveId = 0;
    static constexpr int outputSpectrumCurveId = 1;
    static constexpr int profileCurveId = 2;
    static constexpr int erFilterCurveId = 3;

    /** The early-reflections filter handles of the spectrum curve editor. */
    static constexpr int erGainHandleId = 0x3000;
    static constexpr int erLowCutHandleId = 0x3001;
    static constexpr int erHighCutHandleId = 0x3002;

    /** Builds every control, opens at 736 x 400 (resized() lays them out), shows the
        processor's settings, registers with the header, the curve editor and (last) the
        processor, and starts the display timer. processor is not owned and outlives the editor. Message thread. */
    explicit QuellumUI(QuellumProcessor* processor);
    /** Leaves the processor first, stops the timer and leaves the header's listeners. */
    ~QuellumUI() override;

    void paint(juce::Graphics& g) override;
    /** Sets the bounds of every control: the left column is fixed, the displays and the
        output mix follow the editor's size. */
    void resized() override;
    /** Shows the processor's parameters (and whether an early-reflections estimate is
        learned) on every control and rebuilds the displays. Writes no parameter. */
    void updateParameterControls() override;

    /** Stores one undo step before the first value change of the drag. */
    void sliderDragStarted(juce::Slider* slider) override;
    /** Drops the step of sliderDragStarted when the drag changed nothing. */
    void sliderDragEnded(juce::Slider* slider) override;
    /** Nothing: the parameter sliders write their parameter themselves. */
    void sliderValueChanged(juce::Slider* slider) override;
    /** Nothing: the maker menu has no extra items. */
    void menuCommand(int command) override;

    /** Every 40 ms: the reverb time while it is estimated, and the spectra, the profile or
        the learned impulse response's envelope. */
    void timerCallback() override;
    /** Switches the axes between the spectrum view and the learning (impulse response) view. */
    void updateAxisSettings();
    /** Rebuilds the early-reflections handles and curve and the emphasis bands from the
        parameters. */
    void updateCurveEditor();

    void handleDragStarted(CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    void handleDragEnded(CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    void handlePositionChanged(CurveEditor* editor, int id, CurveEditor::Handle& handle) override;

    void bandDefinitionChanged(EqualizerCurveEditor* editor, int band,
                               EqualizerCurveEditor::BandDefinition& definition) override;
    void resetBand(EqualizerCurveEditor* editor, int band) override;
    void bandGestureChange(bool start, EqualizerCurveEditor* editor, int band) override;

    [[nodiscard]] QuellumProcessor& getQuellumProcessor() const noexcept { return quellumProcessor; }
    [[nodiscard]] EqualizerCurveEditor& getSpectrumCurveEditor() const noexcept { return *spectrumCurveEditor; }
    [[nodiscard]] Axis& getSpectrumAxis() const noexcept { return *spectrumAxis; }
    [[nodiscard]] Axis& getEmphasisAxis() const noexcept { return *emphasisAxis; }
    [[nodiscard]] Axis& getHorizontalAxis() const noexcept { return *horizontalAxis; }
    [[nodiscard]] ProcessorHeaderComponent& getHeader() const noexcept { return *header; }
    [[nodiscard]] juce::TextButton& getEstimateButton() const noexcept { return *estimateButton; }
    [[nodiscard]] ProcessorParameterSlider& getReverbTimeSlider() const noexcept { return *reverbTimeSlider; }
    [[nodiscard]] IconButton& getLearnButton() const noexcept { return *learnButton; }
    [[nodiscard]] IconButton& getErEnableButton() const noexcept { return *erEnableButton; }
    [[nodiscard]] IconButton& getErCurveButton() const noexcept { return *erCurveButton; }
    [[nodiscard]] IconButton& getEmphasisButton() const noexcept { return *emphasisButton; }
    [[nodiscard]] types::Range<float> getDisplayFrequencyRange() const noexcept { return displayFrequencyRange; }
    [[nodiscard]] types::Range<float> getEmphasisRange() const noexcept { return emphasisRange; }
    /** True while a refresh writes the processor's values into the curve editor; band
        callbacks then must not write them back. */
    [[nodiscard]] bool isRefreshingCurveEditor() const noexcept { return refreshingCurveEditor; }

private:
    /** A click handler; the undo step is already stored when it runs. */
    using ClickHandler = void (QuellumUI::*)();

    /** Makes button's clicks store one undo step, then run handler. */
    void handleClicks(juce::Button& button, ClickHandler handler);
    /** Writes one parameter inside its own host gesture. */
    void setParameterAsGesture(int index, float value);

    // The handlers run from the button's onClick. For a button that toggles on click
    // (setClickingTogglesState: the two signal toggles) the framework has already flipped the
    // state by then, so the handler reads the state after the click; every other button keeps
    // its state through the click, so its handler reads the state from before the click.

    /** "Enable dry signal" (toggles on click): reads the state after the click and writes it. */
    void dryToggleClicked();
    /** "Enable reverb signal" (toggles on click): reads the state after the click and writes it. */
    void reverbToggleClicked();
    /** "A": reads the state before the click, writes the opposite and flips the button itself;
        the reverb time knob is enabled while it does not estimate. */
    void estimateButtonClicked();
    /** "Learn": reads the state before the click. Off: drops the learned estimate and starts
        learning; on: stops learning and switches the filter on. Then shows the parameters. */
    void learnButtonClicked();
    /** The power button: reads the state before the click. On: switches the filter and its
        curve off; off: switches the filter on. */
    void erEnableButtonClicked();
    /** The eye button: reads the state before the click and writes the opposite, then shows
        the parameters and rebuilds the curve editor. */
    void erCurveButtonClicked();
    /** "Other": reads no state; selects the Other mode. */
    void otherModeButtonClicked();
    /** "Voice": reads no state; selects the Voice mode. */
    void voiceModeButtonClicked();
    /** "Difference": reads the state before the click and writes the opposite. */
    void differenceButtonClicked();
    /** "Emphasis": reads the state before the click, writes the opposite and rebuilds the
        curve editor. */
    void emphasisButtonClicked();

    QuellumProcessor& quellumProcessor;

    /** Slope in dB/octave shown for the two mid bands. */
    float fixedPeakSlope = 12.0f;
    /** 20 Hz .. half the sample rate; set by every refresh. */
    types::Range<float> displayFrequencyRange{20.0f, 24000.0f};
    /** The level axis of the spectrum view, dB. */
    types::Range<float> spectrumRange{-80.0f, 0.0f};
    /** The impulse-response envelope spans this many dB below 0. */
    float envelopeRange = 48.0f;
    /** The range of "Low shelf gain", dB: the emphasis axis and the filter handles. */
    types::Range<float> emphasisRange{-8.0f, 8.0f};
    /** Set while the refresh writes bands into the curve editor: its band callbacks are echoes
        of the processor's own values, not user edits. */
    bool refreshingCurveEditor = false;
    /** The timer's copies of the processor's signals and the gestures of the drag under way. */
    displays::DisplayState displayState;

    std::unique_ptr<juce::GroupComponent> reverbEstimationGroup;
    std::unique_ptr<ProcessorParameterSlider> sensitivitySlider;
    std::unique_ptr<juce::GroupComponent> earlyReflectionsGroup;
    std::unique_ptr<ProcessorParameterSlider> outputDryLevelSlider;
    std::unique_ptr<juce::Label> outputDryLevelLabel;
    std::unique_ptr<Axis> spectrumAxis;
    std::unique_ptr<Axis> horizontalAxis;
    std::unique_ptr<ProcessorParameterSlider> reverbTimeSlider;
    std::unique_ptr<juce::Label> reverbTimeLabel;
    std::unique_ptr<EqualizerCurveEditor> spectrumCurveEditor;
    std::unique_ptr<Axis> emphasisAxis;
    std::unique_ptr<ProcessorParameterSlider> inputReverbLevelSlider;
    std::unique_ptr<juce::Label> reverbLevelLabel;
    std::unique_ptr<ProcessorParameterSlider> outputReverbLevelSlider;
    std::unique_ptr<juce::Label> outputReverbLevelLabel;
    std::unique_ptr<ProcessorParameterSlider> smoothingSlider;
    std::unique_ptr<juce::Label> smoothingLabel;
    std::unique_ptr<juce::ToggleButton> dryToggle;
    std::unique_ptr<juce::ToggleButton> reverbToggle;
    std::unique_ptr<juce::Label> inputLegendLabel;
    std::unique_ptr<juce::Label> outputLegendLabel;
    std::unique_ptr<juce::Label> reverbLegendLabel;
    std::unique_ptr<juce::TextButton> estimateButton;
    std::unique_ptr<IconButton> learnButton;
    std::unique_ptr<IconButton> erEnableButton;
    std::unique_ptr<ProcessorHeaderComponent> header;
    std::unique_ptr<IconButton> erCurveButton;
    std::unique_ptr<juce::TextButton> otherModeButton;
    std::unique_ptr<juce::TextButton> voiceModeButton;
    std::unique_ptr<IconButton> differenceButton;
    std::unique_ptr<IconButton> emphasisButton;
    std::unique_ptr<juce::Label> sensitivityLabel;
};

/** A new editor for processor; the caller owns it. */
ProcessorUI* createQuellumUI(QuellumProcessor& processor);

} // namespace morvane::audio
