/*
 * Builds the product editor's controls, lays them out around a resizable plot, and keeps buttons,
 * knobs and curves in step with the processor's parameters. A click stores an undo state and then
 * runs a handler that writes parameters as gestures; updateParameterControls carries values the
 * other way, from the processor into the controls, without triggering those handlers. The two
 * directions meet at the curve editor, where refreshingCurveEditor marks writes that come from the
 * processor and not from the user. The constructor depends on order: all controls must exist
 * before the first layout, and the listener on the curve editor, the timer and the processor
 * attachment follow once the initial values are in place.
 */
#include "editor/QuellumUI.h"

#include "QuellumVersion.h"
#include "UiArtwork.h"
#include "editor/QuellumPalette.h"
#include "ui/BaseTheme.h"
#include "ui/FontAwesome.h"
#include "ui/FontAwesomeIcons.h"
#include "ui/LogarithmicValueMapping.h"

#include <cmath>

namespace morvane::audio
{
namespace
{
using Edges = juce::Button::ConnectedEdgeFlags;

// Lower end of the frequency axis in Hz. It must stay above 0, because the axis is logarithmic,
// and half the sample rate has to exceed it to be used as the upper end.
constexpr float lowestDisplayFrequency = 20.0f;

// Decodes the description's bytes explicitly as UTF-8, so a name with characters beyond ASCII
// survives the conversion. The sliders and buttons use the result as their component name.
juce::String parameterName(BaseAudioProcessor& processor, int index)
{
    return juce::String::fromUTF8(processor.getParameterDescription(index).name.c_str());
}

// Parses embedded image data into a new drawable owned by the caller. JUCE returns null when it
// cannot read the data as an image.
std::unique_ptr<juce::Drawable> icon(char const* data, int size)
{
    return juce::Drawable::createFromImageData(data, static_cast<std::size_t>(size));
}
} // namespace

// The processor is dereferenced in the initialiser list, so it must not be null. The body first
// creates every control through the small factories below, then sizes the editor, loads the
// parameter values and finally connects the callbacks.
QuellumUI::QuellumUI(QuellumProcessor* processorToUse) : ProcessorUI(processorToUse), quellumProcessor(*processorToUse)
{
    availableLanguages = {editing::UILanguage::English,
                          editing::UILanguage::German,
                          editing::UILanguage::French,
                          editing::UILanguage::Spanish,
                          editing::UILanguage::Italian,
                          editing::UILanguage::Japanese,
                          editing::UILanguage::SimplifiedChinese,
                          editing::UILanguage::TraditionalChinese};

    // Makes the control a visible child and hands it back for storing in a member. The parent
    // component does not own its children, so that member is what keeps the control alive. Being
    // generic, it returns the concrete type it was given.
    auto const add = [this](auto control) {
        addAndMakeVisible(*control);
        return control;
    };
    auto const group = [&](char const* title) {
        return add(std::make_unique<juce::GroupComponent>("sourceReverbGroup", juce::translate(title)));
    };
    // Range and value are not set here: they come with attach() in updateParameterControls. The
    // listener is there for the drag callbacks, which open and close an undo step.
    auto const slider = [&](int index, char const* tooltip) {
        auto knob = std::make_unique<ProcessorParameterSlider>(parameterName(quellumProcessor, index));
        knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 54, 20);
        knob->setTooltip(juce::translate(tooltip));
        knob->addListener(this);
        return add(std::move(knob));
    };
    auto const label = [&](char const* name, char const* text,
                           juce::Justification justification = juce::Justification::centred) {
        auto caption = std::make_unique<juce::Label>(name, juce::translate(text));
        caption->setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), "Regular", 13.0f));
        caption->setJustificationType(justification);
        caption->setEditable(false, false, false);
        return add(std::move(caption));
    };
    auto const axis = [&](char const* name) {
        auto scale = std::make_unique<Axis>();
        scale->setName(name);
        return add(std::move(scale));
    };
    // These buttons flip themselves before onClick runs, so their handlers find the new state in
    // getToggleState(). The factories for text and icon buttons leave toggling alone, and their
    // handlers treat the state as the old one. Moving a button from one factory to another
    // therefore means inverting its handler.
    auto const toggle = [&](int index, char const* tooltip, ClickHandler handler) {
        auto button = std::make_unique<juce::ToggleButton>();
        button->setName(parameterName(quellumProcessor, index));
        button->setTooltip(juce::translate(tooltip));
        button->setClickingTogglesState(true);
        handleClicks(*button, handler);
        return add(std::move(button));
    };
    // A juce::TextButton starts out showing its component name, here the parameter name, so the
    // caption has to be set separately. The edges tell the theme which sides join a neighbouring
    // button.
    auto const textButton = [&](int index, char const* text, char const* tooltip, int edges, ClickHandler handler) {
        auto button =
            std::make_unique<juce::TextButton>(parameterName(quellumProcessor, index), juce::translate(tooltip));
        button->setButtonText(juce::translate(text));
        button->setConnectedEdges(edges);
        handleClicks(*button, handler);
        return add(std::move(button));
    };
    auto const iconButton = [&](int index, char const* text, char const* tooltip, int edges, ClickHandler handler) {
        auto button = std::make_unique<IconButton>(parameterName(quellumProcessor, index), juce::translate(tooltip));
        button->setButtonText(juce::translate(text));
        button->setConnectedEdges(edges);
        handleClicks(*button, handler);
        return add(std::move(button));
    };
    auto const legend = juce::Justification::centredLeft;

    // Creation order is also stacking order: a child added later lies in front and receives the
    // mouse first. The groups precede the controls they enclose, and the "A" button and the two
    // output toggles come after the knobs whose bounds they overlap.
    reverbEstimationGroup = group("Reverb Estimation");
    sensitivitySlider = slider(Dereverberation::voiceDetectionSensitivityIndex,
                               "The sensitivity of the AI based reverb detection in percent.");
    earlyReflectionsGroup = group("Early Reflections");
    outputDryLevelSlider =
        slider(Dereverberation::outputDryLevelIndex, "The level of the estimated direct signal in the output mix");
    outputDryLevelLabel = label("outputDryLevelLabel", "Dry\nlevel (dB)");
    spectrumAxis = axis("spectrumAxis");
    horizontalAxis = axis("horizontalAxis");
    reverbTimeSlider = slider(Dereverberation::reverbTimeIndex, "The input reverberation time in seconds");
    // A skew below 1 gives the low values more of the travel: the middle of the value range sits
    // at 0.5^0.7, about 62 % of the way round, instead of at 50 %.
    reverbTimeSlider->setSkewFactor(0.7);
    reverbTimeLabel = label("reverbTimeLabel", "Reverb\ntime (sec)");
    spectrumCurveEditor = add(std::make_unique<EqualizerCurveEditor>());
    spectrumCurveEditor->setName("spectrumCurveEditor");
    emphasisAxis = axis("emphasisAxis");
    inputReverbLevelSlider = slider(Dereverberation::inputReverbLevelIndex,
                                    "The amount of reverberation in the input signal specified in dB. Start at low "
                                    "level and increase until the reverberation is reduced without affecting the "
                                    "direct signal.");
    reverbLevelLabel = label("reverbLevelLabel", "Reverb\nlevel (dB)");
    outputReverbLevelSlider =
        slider(Dereverberation::outputReverbLevelIndex, "The level of the estimated reverb signal in the output mix");
    outputReverbLevelLabel = label("outputReverbLevelLabel", "Reverb\nlevel (dB)");
    smoothingSlider = slider(Dereverberation::spectralSmoothingIndex,
                             "Spectral smoothing for artifact reduction (in percent). Lower values increase the level "
                             "of reverb reduction");
    smoothingLabel = label("smoothingLabel", "Spectral\nsmoothing (%)");
    dryToggle = toggle(Dereverberation::enableDrySignalIndex, "Enable or disable the estimated dry signal",
                       &QuellumUI::dryToggleClicked);
    reverbToggle = toggle(Dereverberation::enableReverbSignalIndex, "Enable or disable the estimated reverb signal",
                          &QuellumUI::reverbToggleClicked);
    inputLegendLabel = label("inputLegendLabel", "Input", legend);
    outputLegendLabel = label("outputLegendLabel", "Output", legend);
    reverbLegendLabel = label("reverbLegendLabel", "Reverberation", legend);
    estimateButton = textButton(Dereverberation::estimateReverbTimeIndex, "A",
                                "Automatically estimates the source reverb settings based on the input audio signal.",
                                0, &QuellumUI::estimateButtonClicked);
    learnButton = iconButton(Dereverberation::erModeIndex, "Learn", "Click to start the early reflections estimation",
                             Edges::ConnectedOnRight, &QuellumUI::learnButtonClicked);
    erEnableButton =
        iconButton(Dereverberation::erModeIndex, "Enable", "Click to enable or disable the early reflections filter",
                   Edges::ConnectedOnLeft, &QuellumUI::erEnableButtonClicked);
    header = add(std::make_unique<ProcessorHeaderComponent>());
    header->setName("header");
    erCurveButton = iconButton(Dereverberation::enableErCurveIndex, "Enable",
                               "Click to show or hide the early reflections filter controls",
                               Edges::ConnectedOnLeft | Edges::ConnectedOnRight, &QuellumUI::erCurveButtonClicked);
    otherModeButton = textButton(Dereverberation::processingModeIndex, "Other",
                                 "Enables conventional reverb estimation based on reverb time and reverb level. ",
                                 Edges::ConnectedOnLeft, &QuellumUI::otherModeButtonClicked);
    voiceModeButton = textButton(Dereverberation::processingModeIndex, "Voice",
                                 "Enables AI based reverb estimation for voice, vocals and dialogue.",
                                 Edges::ConnectedOnRight, &QuellumUI::voiceModeButtonClicked);
    differenceButton =
        iconButton(Dereverberation::residualModeIndex, "Difference",
                   "Enables or disables the difference monitoring. Use this to listen to the signal being removed.", 0,
                   &QuellumUI::differenceButtonClicked);
    emphasisButton =
        iconButton(Dereverberation::enableEmphasisFilterIndex, "Emphasis",
                   "Enable or disable the reverb profile emphasis curve", 0, &QuellumUI::emphasisButtonClicked);
    sensitivityLabel = label("sensitivityLabel", "Sensitivity (%)");

    // Setting the size calls resized() at once, and that dereferences the controls without
    // checking them, so each one must have been created above.
    setSize(initialWidth, initialHeight);

    // The low shelf's gain range serves as the scale for the whole emphasis display: the
    // right-hand axis and the curve editor's gainRange both take it below, so it has to be read
    // first.
    quellumProcessor.getParameterRange(Dereverberation::lowShelfGainIndex, emphasisRange.min, emphasisRange.max);

    // Besides loading the controls, this computes displayFrequencyRange, which the horizontal axis
    // and the curve editor need further down.
    updateParameterControls();
    {
        // The setter restores the flag's previous value at the end of the block, not simply false,
        // so guards can nest without an inner one ending an outer one early.
        juce::ScopedValueSetter<bool> const refreshing(refreshingCurveEditor, true);
        updateCurveEditor();
    }

    spectrumAxis->setOrientation(Axis::left);
    spectrumAxis->setRange(spectrumRange.min, spectrumRange.max);
    spectrumAxis->setTitle(juce::translate("Spectral level (dB)"));
    emphasisAxis->setOrientation(Axis::right);
    emphasisAxis->setRange(emphasisRange.min, emphasisRange.max);
    emphasisAxis->setTitle(juce::translate("Emphasis filter (dB)"));
    horizontalAxis->setOrientation(Axis::below);
    horizontalAxis->setValueMapping(std::make_shared<morvane::LogarithmicValueMapping>());
    horizontalAxis->setRange(displayFrequencyRange.min, displayFrequencyRange.max);
    horizontalAxis->setTitle(juce::translate("Frequency (Hz)"));

    {
        juce::ScopedValueSetter<bool> const refreshing(refreshingCurveEditor, true);
        spectrumCurveEditor->setFrequencyRange(displayFrequencyRange);
        spectrumCurveEditor->gainRange = emphasisRange;
        spectrumCurveEditor->updateGrid();
        spectrumCurveEditor->updateHandles();
        spectrumCurveEditor->updateCurves();
        // The step is a plain field, so the grid built just before does not know about it; the
        // second updateGrid() rebuilds it with the new spacing.
        spectrumCurveEditor->horizontalGridStep = 0.125f;
        spectrumCurveEditor->updateGrid();
    }
    // Registered only after the curve editor has received its first ranges, handles and curves, so
    // that this initial filling reaches no band handler.
    spectrumCurveEditor->addListener(this);
    spectrumCurveEditor->setColour(BaseTheme::sumCurveFillColourId, juce::Colours::transparentBlack);
    // The axes and the grid just set up are the spectrum view's: an editor opened while
    // learning switches to the learning view.
    updateAxisSettings();

    learnButton->setIconDrawable(icon(UiArtwork::Ear_svg, UiArtwork::Ear_svgSize));
    learnButton->setFlags(IconButton::showIcon | IconButton::showText);
    differenceButton->setIconDrawable(icon(UiArtwork::Solo_svg, UiArtwork::Solo_svgSize));
    differenceButton->setFlags(IconButton::showIcon | IconButton::showText);
    emphasisButton->setIconDrawable(icon(UiArtwork::Emphasis_svg, UiArtwork::Emphasis_svgSize));
    emphasisButton->setFlags(IconButton::showIcon | IconButton::showText);
    for (auto* glyphButton : {erEnableButton.get(), erCurveButton.get()})
        glyphButton->iconFont = FontAwesome::font(14.0f);
    // The icon text of these two buttons is a single glyph of the icon font, which is why the loop
    // above replaces their iconFont; an ordinary text font has no such symbol.
    erEnableButton->setIconText(FontAwesome::glyph(FontAwesomeIcons::POWER_OFF));
    erCurveButton->setIconText(FontAwesome::glyph(FontAwesomeIcons::EYE));

    header->attach(this);
    header->setProductVersion(morvane::quellumVersion);
    header->addListener(this);
    // Set as a field, so updateLayout() must follow for the header to arrange itself with the
    // browser.
    header->presetBrowserShown = true;
    header->updateLayout();
    // Without a model Voice mode passes the audio (and the latency drops): the user must not
    // have to guess why nothing changes.
    if (!quellumProcessor.hasVoiceModel())
    {
        auto const details = juce::translate(
            "No Voice model could be loaded: Voice mode passes the audio unchanged, with a shorter latency.");
        header->setStandingNotice(juce::translate("No Voice model"), details);
    }

    // Left until last, so that a tick or a notification from the processor finds every control
    // created and configured.
    startTimer(timerIntervalMs);
    attachToProcessor();
}

// Cuts the connections while the members still exist: first the processor, then the timer, then
// the listeners. The header and the curve editor are destroyed only after this body, so both can
// still be reached here, and neither keeps a pointer to a half-destroyed editor.
QuellumUI::~QuellumUI()
{
    detachFromProcessor();
    stopTimer();
    header->removeListener(this);
    spectrumCurveEditor->removeListener(this);
}

// Places everything in absolute pixels from the current width and height. Some positions are tied
// to others, here or in paint(), and have to move together.
void QuellumUI::resized()
{
    ProcessorUI::resized();
    auto const w = getWidth();
    auto const h = getHeight();

    // The left column keeps its place; the displays and the output mix follow the size.
    reverbEstimationGroup->setBounds(16, 56, 208, 224);
    // The mode buttons meet at x = 120, and the three early-reflections buttons further down at
    // 128 and 168. The shared borders match the connected edges given at creation; a gap would
    // break the joined look.
    voiceModeButton->setBounds(32, 96, 88, 28);
    otherModeButton->setBounds(120, 96, 88, 28);
    // The sensitivity controls occupy the same area as the reverb time and level controls below.
    // That works because updateParameterControls shows one set and hides the other.
    sensitivityLabel->setBounds(32, 136, 176, 16);
    sensitivitySlider->setBounds(66, 156, 112, 100);
    reverbTimeLabel->setBounds(36, 136, 88, 32);
    reverbTimeSlider->setBounds(36, 172, 88, 80);
    estimateButton->setBounds(29, 231, 22, 22);
    reverbLevelLabel->setBounds(120, 140, 88, 32);
    inputReverbLevelSlider->setBounds(120, 172, 88, 80);
    earlyReflectionsGroup->setBounds(16, 296, 208, 92);
    learnButton->setBounds(32, 338, 96, 28);
    erCurveButton->setBounds(128, 338, 40, 28);
    erEnableButton->setBounds(168, 338, 40, 28);

    outputDryLevelSlider->setBounds(378, h - 96, 88, 80);
    outputDryLevelLabel->setBounds(378, h - 128, 88, 32);
    // The axes frame the curve editor and overhang it by 16 pixels at both ends. At 1000 × 700 the
    // editor covers x 280 to 948 and y 64 to 532; the side axes run from y 48 to 548 and touch it
    // at x = 280 and 948, while the horizontal axis runs from x 264 to 964 starting at y = 532.
    // Changing one of these four bounds means changing the others.
    spectrumAxis->setBounds(236, 48, 44, h - 200);
    horizontalAxis->setBounds(264, h - 168, w - 300, 42);
    spectrumCurveEditor->setBounds(280, 64, w - 332, h - 232);
    emphasisAxis->setBounds(w - 52, 48, 44, h - 200);
    outputReverbLevelSlider->setBounds(478, h - 96, 88, 80);
    outputReverbLevelLabel->setBounds(478, h - 128, 88, 32);
    smoothingSlider->setBounds(248, h - 96, 88, 80);
    smoothingLabel->setBounds(240, h - 128, 112, 32);
    dryToggle->setBounds(371, h - 38, 23, 24);
    reverbToggle->setBounds(471, h - 38, 23, 24);
    // The legend texts start 4 pixels right of the swatches, which paint() draws from w - 136 to w
    // - 124. The swatches are no components, so their coordinates must be adjusted there by hand.
    inputLegendLabel->setBounds(w - 120, h - 140, 56, 16);
    outputLegendLabel->setBounds(w - 120, h - 124, 56, 16);
    reverbLegendLabel->setBounds(w - 120, h - 108, 96, 16);
    header->setBounds(0, 0, w, ProcessorHeaderComponent::headerHeight);
    differenceButton->setBounds(w - 136, h - 44, 120, 28);
    emphasisButton->setBounds(w - 136, h - 80, 120, 28);
}

// Paints beneath the child components. The background comes first, since it would otherwise cover
// the legend swatches.
void QuellumUI::paint(juce::Graphics& g)
{
    auto const w = getWidth();
    auto const h = getHeight();
    paintBackground(g, w, h);
    g.setColour(juce::Colour(QuellumPalette::inputSpectrum));
    g.fillRect(w - 136, h - 137, 12, 12);
    g.setColour(juce::Colour(QuellumPalette::outputSpectrum));
    g.fillRect(w - 136, h - 121, 12, 12);
    g.setColour(juce::Colour(QuellumPalette::reverbProfile));
    g.fillRect(w - 136, h - 101, 12, 2);
}

// Brings the controls in line with the processor's current values. It can be called repeatedly,
// and the click handlers that change several dependent buttons use it to refresh them together.
void QuellumUI::updateParameterControls()
{
    auto& p = quellumProcessor;
    // Switches are stored as floats, so anything above the midpoint counts as on.
    auto const isOn = [&p](int index) { return p.getParameterValue(index) > 0.5f; };

    reverbTimeSlider->attach(&p, Dereverberation::reverbTimeIndex);
    inputReverbLevelSlider->attach(&p, Dereverberation::inputReverbLevelIndex);
    outputDryLevelSlider->attach(&p, Dereverberation::outputDryLevelIndex);
    outputReverbLevelSlider->attach(&p, Dereverberation::outputReverbLevelIndex);
    sensitivitySlider->attach(&p, Dereverberation::voiceDetectionSensitivityIndex);
    smoothingSlider->attach(&p, Dereverberation::spectralSmoothingIndex);

    // Button states are set without notification here and below. A notification would run onClick,
    // which stores an undo state and writes parameters, turning a mere refresh into an edit.
    emphasisButton->setToggleState(isOn(Dereverberation::enableEmphasisFilterIndex), juce::dontSendNotification);
    dryToggle->setToggleState(isOn(Dereverberation::enableDrySignalIndex), juce::dontSendNotification);
    reverbToggle->setToggleState(isOn(Dereverberation::enableReverbSignalIndex), juce::dontSendNotification);
    differenceButton->setToggleState(isOn(Dereverberation::residualModeIndex), juce::dontSendNotification);

    // The "A" button and the knob it takes over follow the parameter, so that an editor
    // opened while the engine estimates shows that it does.
    auto const estimating = isOn(Dereverberation::estimateReverbTimeIndex);
    estimateButton->setToggleState(estimating, juce::dontSendNotification);
    reverbTimeSlider->setEnabled(!estimating);

    // Rounded, not truncated: a stored 0.9999 has to select mode 1, not mode 0.
    auto const erMode = static_cast<int>(std::lround(p.getParameterValue(Dereverberation::erModeIndex)));
    auto const estimate = p.getErEstimate();
    // An estimate counts as learned only when it has a store, a channel and at least one sample.
    // The empty signal that learnButtonClicked() sets therefore reads as not learned.
    auto const learned = estimate.hasStore() && estimate.getNumChannels() > 0 && estimate.getNumSamples() > 0;
    // The filter and curve buttons depend on a learned estimate as well as on their parameters.
    // With the mode at Enabled but no estimate, both are unlit and disabled, whatever the
    // parameters say. While estimating, the curve button is disabled even if an estimate is
    // present.
    learnButton->setToggleState(erMode == Dereverberation::Estimate, juce::dontSendNotification);
    erEnableButton->setToggleState(erMode == Dereverberation::Enabled && learned, juce::dontSendNotification);
    erCurveButton->setToggleState(isOn(Dereverberation::enableErCurveIndex) && learned, juce::dontSendNotification);
    erEnableButton->setEnabled(learned);
    erCurveButton->setEnabled(erMode == Dereverberation::Enabled && learned);

    auto const processingMode =
        static_cast<int>(std::lround(p.getParameterValue(Dereverberation::processingModeIndex)));
    // Mode 0 is Voice and mode 1 is Other, the same numbers the two mode handlers write.
    // Visibility depends on 0 alone, so any other value shows the conventional controls.
    auto const voice = processingMode == 0;
    voiceModeButton->setToggleState(voice, juce::dontSendNotification);
    otherModeButton->setToggleState(processingMode == 1, juce::dontSendNotification);
    sensitivitySlider->setVisible(voice);
    sensitivityLabel->setVisible(voice);
    // The element type is spelled out because the pointers have different component types, from
    // which no common list type could be deduced.
    for (juce::Component* other :
         std::initializer_list<juce::Component*>{reverbTimeLabel.get(), reverbTimeSlider.get(), reverbLevelLabel.get(),
                                                 inputReverbLevelSlider.get(), estimateButton.get()})
        other->setVisible(!voice);

    // Before the first format the rate is a fallback; whatever it is, the range stays finite
    // and ordered.
    auto const halfRate = static_cast<float>(getCurrentSampleRate() / 2.0);
    // At 48 kHz the range is 20 to 24000 Hz, at 44.1 kHz 20 to 22050 Hz. A rate of 40 Hz or less,
    // a NaN or an infinity falls back to 24000, since half the rate must be finite and strictly
    // above 20.
    displayFrequencyRange = {lowestDisplayFrequency,
                             std::isfinite(halfRate) && halfRate > lowestDisplayFrequency ? halfRate : 24000.0f};

    // Writing the processor's own values into the curve editor echoes them back as band
    // edits; the flag tells the band handlers they are no user edits.
    juce::ScopedValueSetter<bool> const refreshing(refreshingCurveEditor, true);
    spectrumCurveEditor->setFrequencyRange(displayFrequencyRange);
    updateAxisSettings();
    updateCurveEditor();
}

// Installs the button's single onClick callback. The undo state is stored before the handler runs,
// so undoing returns to the values before the click, and a handler that writes two parameters
// still makes one step. The callback captures this, which holds because the buttons are members of
// the editor.
void QuellumUI::handleClicks(juce::Button& button, ClickHandler handler)
{
    button.onClick = [this, handler] {
        quellumProcessor.storeUndoState();
        (this->*handler)();
    };
}

// The click handlers write their parameters through here. Values are in the parameter's own scale,
// 0 or 1 for a switch and the mode number for a mode, as getParameterValue() returns them.
void QuellumUI::setParameterAsGesture(int index, float value)
{
    quellumProcessor.setParameterValueAndNotifyAsGesture(index, value);
}

// The toggle has already flipped when this runs, so its state is the value to write, without
// inversion.
void QuellumUI::dryToggleClicked()
{
    setParameterAsGesture(Dereverberation::enableDrySignalIndex, dryToggle->getToggleState() ? 1.0f : 0.0f);
}

void QuellumUI::reverbToggleClicked()
{
    setParameterAsGesture(Dereverberation::enableReverbSignalIndex, reverbToggle->getToggleState() ? 1.0f : 0.0f);
}

// The button does not flip itself, so the old state is read first and its opposite is shown and
// written. The knob gets the old state: if estimation was off, it is now on and the reverb time
// knob is disabled.
void QuellumUI::estimateButtonClicked()
{
    auto const wasOn = estimateButton->getToggleState();
    estimateButton->setToggleState(!wasOn, juce::dontSendNotification);
    setParameterAsGesture(Dereverberation::estimateReverbTimeIndex, wasOn ? 0.0f : 1.0f);
    reverbTimeSlider->setEnabled(wasOn);
}

// An unlit button starts a new estimation, a lit one ends it and goes straight to the enabled
// filter, keeping what was learned. On starting, the previous estimate is emptied before the mode
// changes, so the refresh below does not take it for the result of the new run.
void QuellumUI::learnButtonClicked()
{
    if (!learnButton->getToggleState())
    {
        quellumProcessor.setErEstimate(Signal32{});
        setParameterAsGesture(Dereverberation::erModeIndex, static_cast<float>(Dereverberation::Estimate));
    }
    else
    {
        setParameterAsGesture(Dereverberation::erModeIndex, static_cast<float>(Dereverberation::Enabled));
    }
    updateParameterControls();
    updateAxisSettings();
}

// Switching the filter off also hides its curve, because the curve button is usable only in
// Enabled mode. Switching it on again leaves the curve hidden until the user asks for it.
void QuellumUI::erEnableButtonClicked()
{
    if (erEnableButton->getToggleState())
    {
        setParameterAsGesture(Dereverberation::erModeIndex, static_cast<float>(Dereverberation::Disabled));
        erCurveButton->setToggleState(false, juce::dontSendNotification);
        setParameterAsGesture(Dereverberation::enableErCurveIndex, 0.0f);
    }
    else
    {
        setParameterAsGesture(Dereverberation::erModeIndex, static_cast<float>(Dereverberation::Enabled));
    }
    updateAxisSettings();
}

void QuellumUI::erCurveButtonClicked()
{
    setParameterAsGesture(Dereverberation::enableErCurveIndex, erCurveButton->getToggleState() ? 0.0f : 1.0f);
    updateParameterControls();
    // The guard inside updateParameterControls() ended when that call returned, so this direct
    // update of the curve editor needs its own.
    juce::ScopedValueSetter<bool> const refreshing(refreshingCurveEditor, true);
    updateCurveEditor();
}

// Writes a fixed mode, not the opposite of the current one, so clicking the button that is already
// lit keeps the mode. Its lit state and the visible controls come from updateParameterControls().
void QuellumUI::otherModeButtonClicked()
{
    setParameterAsGesture(Dereverberation::processingModeIndex, 1.0f);
}

void QuellumUI::voiceModeButtonClicked()
{
    setParameterAsGesture(Dereverberation::processingModeIndex, 0.0f);
}

void QuellumUI::differenceButtonClicked()
{
    setParameterAsGesture(Dereverberation::residualModeIndex, differenceButton->getToggleState() ? 0.0f : 1.0f);
}

// The lit state is still the old one here, hence the inversion. The parameter is written before
// the curve editor updates, so the update can read the new setting.
void QuellumUI::emphasisButtonClicked()
{
    setParameterAsGesture(Dereverberation::enableEmphasisFilterIndex, emphasisButton->getToggleState() ? 0.0f : 1.0f);
    juce::ScopedValueSetter<bool> const refreshing(refreshingCurveEditor, true);
    updateCurveEditor();
}

// Stores the values before the knob moves them, so a whole drag becomes one undo step. Every knob
// shares this callback, and which one moved does not matter.
void QuellumUI::sliderDragStarted(juce::Slider*)
{
    quellumProcessor.storeUndoState();
}

void QuellumUI::sliderDragEnded(juce::Slider*)
{
    // A click that moved nothing (each click of a double-click too) leaves no empty step.
    quellumProcessor.dropUndoStateIfUnchanged();
}

// juce::Slider::Listener requires this method. Nothing is needed here, as the knobs are bound to
// their parameters by attach().
void QuellumUI::sliderValueChanged(juce::Slider*) {}

void QuellumUI::menuCommand(int) {}

// The caller takes ownership of the returned editor. Taking a reference ensures that the
// constructor gets the non-null pointer it needs.
ProcessorUI* createQuellumUI(QuellumProcessor& processor)
{
    return new QuellumUI(&processor);
}

} // namespace morvane::audio
