// The product editor's displays (the 40 ms timer, the two views of the axes, the curve
// editor's contents) and the handlers through which its handles and bands edit parameters.

#include "editor/QuellumDisplayCurves.h"
#include "editor/QuellumPalette.h"
#include "editor/QuellumUI.h"
#include "ui/LogarithmicValueMapping.h"

#include <cmath>
#include <vector>

namespace morvane::audio
{

namespace
{

using BandDefinition = EqualizerCurveEditor::BandDefinition;

constexpr float erHandleSize = 32.0f;

/** The three parameters of each emphasis band, in band order. */
constexpr int bandParameters[4][3] = {
    {Dereverberation::lowShelfFrequencyIndex, Dereverberation::lowShelfGainIndex, Dereverberation::lowShelfSlopeIndex},
    {Dereverberation::lowMidFrequencyIndex, Dereverberation::lowMidGainIndex, Dereverberation::lowMidBandwidthIndex},
    {Dereverberation::highMidFrequencyIndex, Dereverberation::highMidGainIndex, Dereverberation::highMidBandwidthIndex},
    {Dereverberation::highShelfFrequencyIndex, Dereverberation::highShelfGainIndex,
     Dereverberation::highShelfSlopeIndex},
};

// Parameters are stored as floats. Rounding to the nearest integer lets callers compare the mode
// with enum values such as Estimate by plain equality.
int erMode(BaseAudioProcessor& processor)
{
    return juce::roundToInt(processor.getParameterValue(Dereverberation::erModeIndex));
}

types::Range<float> parameterRange(BaseAudioProcessor& processor, int index)
{
    types::Range<float> range;
    processor.getParameterRange(index, range.min, range.max);
    return range;
}

/** The parameter that an early-reflections handle moves; -1 for any other handle. */
int erHandleParameter(int id)
{
    switch (id)
    {
        case QuellumUI::erGainHandleId:
            return Dereverberation::erFilterGainIndex;
        case QuellumUI::erLowCutHandleId:
            return Dereverberation::erLowCutFrequencyIndex;
        case QuellumUI::erHighCutHandleId:
            return Dereverberation::erHighCutFrequencyIndex;
        default:
            // The negative result is what sends handleDragStarted on to look for an active
            // emphasis band instead.
            return -1;
    }
}

/** Opens the host gesture of parameter index unless it is open already; true when this call
    opened it. */
bool openGesture(BaseAudioProcessor& processor, int index)
{
    auto* parameter = processor.getParameter(index);
    if (parameter == nullptr || !processor.hasParameter(index) || parameter->inGesture)
        return false;
    // The flag is set before the listeners run, so a listener that comes back here for the same
    // parameter finds the gesture open and starts no second one.
    parameter->inGesture = true;
    processor.forEachListener([index](BaseAudioProcessor::Listener& l) { l.parameterStartGesture(index); });
    return true;
}

/** Closes the open host gesture of parameter index; nothing when none is open, so a release
    never ends a gesture that was not started. */
void closeGesture(BaseAudioProcessor& processor, int index)
{
    auto* parameter = processor.getParameter(index);
    if (parameter == nullptr || !parameter->inGesture)
        return;
    // Cleared before the listeners are told, so a nested call returns early and each start is
    // matched by one end.
    parameter->inGesture = false;
    processor.forEachListener([index](BaseAudioProcessor::Listener& l) { l.parameterEndGesture(index); });
}

// The whole format is translated first and the number put in afterwards by plain text replacement,
// so a translation has to keep the characters "%.1f". With "%.1f dB" and -3.5 the result reads
// "-3.5 dB".
juce::String withOneDecimal(char const* format, float value)
{
    return juce::translate(format).replace("%.1f", juce::String(value, 1));
}

void setErHandle(CurveEditor& editor, int id, juce::Point<float> position, int rotation, int flags)
{
    auto& handle = editor.getHandle(id);
    handle.position = position;
    handle.size = erHandleSize;
    handle.shape = CurveEditor::triangle;
    handle.rotation = rotation;
    handle.colour = juce::Colour(QuellumPalette::earlyReflections);
    handle.flags = flags;
    handle.label.clear();
    handle.selected = false;
    handle.selectable = false;
}

} // namespace

void QuellumUI::timerCallback()
{
    auto& engine = quellumProcessor;
    if (estimateButton->getToggleState())
    {
        // The engine stores its estimate without telling anyone: read it back.
        auto const range = parameterRange(engine, Dereverberation::reverbTimeIndex);
        reverbTimeSlider->setRange(range.min, range.max, reverbTimeSlider->getInterval());
        reverbTimeSlider->setValue(engine.getParameterValue(Dereverberation::reverbTimeIndex),
                                   juce::dontSendNotification);
    }

    double const sampleRate = getCurrentSampleRate();
    auto& editor = *spectrumCurveEditor;
    if (erMode(engine) == Dereverberation::Estimate)
    {
        // Only the copy of the learned curve holds the lock; the three transforms of the
        // impulse response run on the copy, away from the audio thread.
        engine.copyLearnedEstimate(displayState.learnedEstimate);
        Signal32 const response =
            Dereverberation::impulseResponseOf(displayState.learnedEstimate, displayState.transform);
        Signal32 const envelope = displays::impulseResponseEnvelope(response, editor.getWidth(), envelopeRange);
        if (envelope.getNumSamples() > 0)
            editor.setCurve(profileCurveId, Curve(envelope, 0, juce::Colour(QuellumPalette::reverbProfile),
                                                  juce::Colours::transparentBlack, 0.0f));
        editor.removeCurve(inputSpectrumCurveId);
        editor.removeCurve(outputSpectrumCurveId);
        editor.repaint();
        return;
    }

    engine.copyDisplaySpectra(displayState.spectra);
    auto const& spectra = displayState.spectra;
    editor.setMagnitudesCurve(inputSpectrumCurveId, spectra.inputSpectrum, editor.levelRange, sampleRate,
                              juce::Colours::transparentBlack, juce::Colour(QuellumPalette::inputSpectrumFill));
    editor.setMagnitudesCurve(outputSpectrumCurveId, spectra.outputSpectrum, editor.levelRange, sampleRate,
                              juce::Colours::transparentBlack, juce::Colour(QuellumPalette::outputSpectrumFill));
    editor.setMagnitudesCurve(profileCurveId, spectra.reverbProfile, editor.levelRange, sampleRate,
                              juce::Colour(QuellumPalette::reverbProfile), juce::Colours::transparentBlack);
}

// Has to run again whenever the early-reflections mode, the sample rate or the frame size changes,
// since the ranges are computed here and not followed by the timer.
void QuellumUI::updateAxisSettings()
{
    double const sampleRate = getCurrentSampleRate();
    auto& editor = *spectrumCurveEditor;
    if (erMode(quellumProcessor) == Dereverberation::Estimate)
    {
        // With envelopeRange at 48 the axis runs from -48 to 0 dB, the same span that
        // timerCallback passes to the envelope.
        spectrumAxis->setRange(-envelopeRange, 0.0);
        spectrumAxis->setTitle(juce::translate("Amplitude (dB)"));
        // updateCurveEditor clears the emphasis bands in this mode, so their gain axis would have
        // nothing to measure.
        emphasisAxis->setVisible(false);
        // The logarithmic mapping has to go before the range is set, because the time axis starts
        // at 0, which has no logarithm.
        horizontalAxis->setValueMapping(nullptr);
        horizontalAxis->setRange(0.0, displays::impulseResponseSpanMs(quellumProcessor.getErFrameSize(), sampleRate));
        horizontalAxis->setTitle(juce::translate("Time (ms)"));
        editor.showFrequencyGrid = false;
        // The grid is taken from the axes' markers, so both ranges must already be set; otherwise
        // the lines would belong to the previous view.
        editor.setHorizontalGridLines(spectrumAxis->getCurrentMarkerPositions());
        editor.setVerticalGridLines(horizontalAxis->getCurrentMarkerPositions());
    }
    else
    {
        spectrumAxis->setRange(spectrumRange.min, spectrumRange.max);
        spectrumAxis->setTitle(juce::translate("Spectral level (dB)"));
        emphasisAxis->setVisible(true);
        horizontalAxis->setValueMapping(std::make_shared<morvane::LogarithmicValueMapping>());
        // The upper end is half the sample rate: 24000 Hz at 48 kHz, 22050 Hz at 44.1 kHz.
        horizontalAxis->setRange(20.0, sampleRate / 2.0);
        horizontalAxis->setTitle(juce::translate("Frequency (Hz)"));
        editor.showFrequencyGrid = true;
        editor.updateGrid();
    }
    spectrumAxis->repaint();
    horizontalAxis->repaint();
    editor.repaint();
}

void QuellumUI::updateCurveEditor()
{
    // Setting the bands announces them; those echoes of the processor's own values are not
    // user edits and write nothing back.
    juce::ScopedValueSetter<bool> const refreshing(refreshingCurveEditor, true);
    auto& engine = quellumProcessor;
    auto& editor = *spectrumCurveEditor;
    bool const learning = erMode(engine) == Dereverberation::Estimate;

    if (learning || engine.getParameterValue(Dereverberation::enableErCurveIndex) <= 0.5f)
    {
        for (int id : {erGainHandleId, erLowCutHandleId, erHighCutHandleId})
            editor.removeHandle(id);
        editor.removeCurve(erFilterCurveId);
    }
    else
    {
        float const gain = engine.getParameterValue(Dereverberation::erFilterGainIndex);
        float const lowCut = engine.getParameterValue(Dereverberation::erLowCutFrequencyIndex);
        float const highCut = engine.getParameterValue(Dereverberation::erHighCutFrequencyIndex);
        setErHandle(editor, erGainHandleId, {1.0f, displays::linearPosition(gain, emphasisRange)}, 1,
                    CurveEditor::guideHorizontal);
        setErHandle(editor, erLowCutHandleId, {displays::logarithmicPosition(lowCut, displayFrequencyRange), 1.0f}, 0,
                    CurveEditor::guideVertical);
        setErHandle(editor, erHighCutHandleId, {displays::logarithmicPosition(highCut, displayFrequencyRange), 1.0f}, 0,
                    CurveEditor::guideVertical);

        auto const frequencies = displays::columnFrequencies(displayFrequencyRange, editor.getWidth());
        Signal32 const curve =
            frequencies.empty()
                ? Signal32()
                : displays::normalisedDecibels(engine.getEarlyReflectionsFilter(frequencies), emphasisRange);
        if (curve.getNumSamples() > 0)
            editor.setCurve(erFilterCurveId, Curve(curve, 0, juce::Colours::transparentBlack,
                                                   juce::Colour(QuellumPalette::earlyReflections)
                                                       .withAlpha(QuellumPalette::earlyReflectionsCurveAlpha),
                                                   0.0f));
        else
            editor.removeCurve(erFilterCurveId);
    }

    if (learning || engine.getParameterValue(Dereverberation::enableEmphasisFilterIndex) <= 0.5f)
    {
        editor.clearBands();
    }
    else
    {
        auto const value = [&engine](int index) { return engine.getParameterValue(index); };
        for (int band = 0; band < 4; ++band)
        {
            auto const* p = bandParameters[band];
            bool const shelf = band == 0 || band == 3;
            BandDefinition definition;
            definition.type = band == 0 ? EqualizerCurveEditor::lowShelf
                                        : (band == 3 ? EqualizerCurveEditor::highShelf : EqualizerCurveEditor::peak);
            definition.frequency = value(p[0]);
            definition.gain = value(p[1]);
            definition.bandwidth = shelf ? 1.0f : value(p[2]);
            definition.slope = shelf ? value(p[2]) : fixedPeakSlope;
            definition.slopeFixed = !shelf;
            definition.resonance = 0.0f;
            definition.channel = EqualizerCurveEditor::stereo;
            definition.colour = juce::Colour(QuellumPalette::emphasisBands[band]);
            definition.listen = false;
            definition.bypass = false;
            editor.setBand(band, definition);
        }
    }
    editor.repaint();
}

void QuellumUI::handleDragStarted(CurveEditor*, int id, CurveEditor::Handle&)
{
    auto& engine = quellumProcessor;
    // Stored before any gesture or value change, so one undo returns to the state before the whole
    // drag.
    engine.storeUndoState();
    // A gesture tells the host a parameter is being edited (and makes touch automation
    // record it): a drag opens exactly the gestures of what it moves, and its release closes
    // exactly those.
    auto& opened = displayState.dragGestures;
    // Gestures left from a drag whose end never arrived are closed first, so the host does not see
    // them stay open.
    for (int index : opened)
        closeGesture(engine, index);
    opened.clear();
    // An early-reflections handle moves one parameter. Any other handle is taken to belong to the
    // active band and moves that band's three.
    std::vector<int> moved;
    if (int const parameter = erHandleParameter(id); parameter >= 0)
        moved.push_back(parameter);
    else if (int const band = spectrumCurveEditor->getActiveBand(); band >= 0 && band < 4)
        moved.assign(std::begin(bandParameters[band]), std::end(bandParameters[band]));
    // Only gestures opened by this call are recorded. One that is already open, for instance
    // through bandGestureChange, is left for its opener to close.
    for (int index : moved)
        if (openGesture(engine, index))
            opened.push_back(index);
}

void QuellumUI::handleDragEnded(CurveEditor*, int, CurveEditor::Handle&)
{
    for (int index : displayState.dragGestures)
        closeGesture(quellumProcessor, index);
    displayState.dragGestures.clear();
    quellumProcessor.dropUndoStateIfUnchanged();
}

// Each move writes the parameter, reads it back and places the handle and cursor text from the
// stored value. Band handles match neither branch; their edits arrive through
// bandDefinitionChanged.
void QuellumUI::handlePositionChanged(CurveEditor*, int id, CurveEditor::Handle& handle)
{
    auto& engine = quellumProcessor;
    auto& editor = *spectrumCurveEditor;
    // The processor keeps each parameter in its range; the handle then stays where the stored
    // value is (the filter gain ends at 0 dB, the cuts at their limits), not under the mouse.
    if (id == erGainHandleId)
    {
        engine.setParameterValue(Dereverberation::erFilterGainIndex,
                                 displays::linearValue(handle.position.y, emphasisRange), nullptr, true);
        float const gain = engine.getParameterValue(Dereverberation::erFilterGainIndex);
        handle.position = {1.0f, displays::linearPosition(gain, emphasisRange)};
        editor.setCursorText(withOneDecimal("%.1f dB", gain));
    }
    else if (id == erLowCutHandleId || id == erHighCutHandleId)
    {
        int const index = erHandleParameter(id);
        // The same range converts position to frequency and back, so a value the processor accepts
        // unchanged leaves the handle where it was dragged.
        auto const range = editor.getFrequencyRange();
        engine.setParameterValue(index, displays::logarithmicValue(handle.position.x, range), nullptr, true);
        float const frequency = engine.getParameterValue(index);
        handle.position = {displays::logarithmicPosition(frequency, range), 1.0f};
        editor.setCursorText(withOneDecimal("%.1f Hz", frequency));
    }
}

void QuellumUI::bandGestureChange(bool start, EqualizerCurveEditor*, int band)
{
    if (band < 0 || band >= 4)
        return;
    // All three parameters are covered because bandDefinitionChanged writes all three, even when
    // the user alters only one.
    for (int index : bandParameters[band])
    {
        if (start)
            openGesture(quellumProcessor, index);
        else
            closeGesture(quellumProcessor, index);
    }
}

void QuellumUI::bandDefinitionChanged(EqualizerCurveEditor*, int band, EqualizerCurveEditor::BandDefinition& definition)
{
    auto& engine = quellumProcessor;
    // One set of limits serves all four bands: frequency, gain and slope come from the low shelf,
    // bandwidth from the low mid band.
    displays::BandLimits const limits{parameterRange(engine, Dereverberation::lowShelfFrequencyIndex),
                                      parameterRange(engine, Dereverberation::lowShelfGainIndex),
                                      parameterRange(engine, Dereverberation::lowShelfSlopeIndex),
                                      parameterRange(engine, Dereverberation::lowMidBandwidthIndex)};
    // Updated ahead of the early return, so a refresh also brings the range up to date for the
    // filter handles.
    emphasisRange = limits.gain;
    displays::clampBand(definition, limits);
    // Applied after the clamping, so the mid bands show exactly the fixed slope whatever the shelf
    // slope limits are.
    if (band == 1 || band == 2)
        definition.slope = fixedPeakSlope;
    // The refresh's own band writes come back here: they are the processor's values already.
    if (refreshingCurveEditor || band < 0 || band >= 4)
        return;
    auto const* p = bandParameters[band];
    bool const shelf = band == 0 || band == 3;
    engine.setParameterValue(p[0], definition.frequency, nullptr, true);
    engine.setParameterValue(p[1], definition.gain, nullptr, true);
    engine.setParameterValue(p[2], shelf ? definition.slope : definition.bandwidth, nullptr, true);
}

void QuellumUI::resetBand(EqualizerCurveEditor*, int band)
{
    // Here -1 is valid and means every band; other values outside 0 to 3 are ignored.
    if (band < -1 || band >= 4)
        return;
    // Band 2 resets the three high mid parameters, -1 resets all twelve.
    for (int b = 0; b < 4; ++b)
        if (band == -1 || band == b)
            for (int index : bandParameters[b])
                quellumProcessor.resetParameterValue(index);
    // The resets change only the processor, so the bands are read back once, after the last of
    // them.
    updateCurveEditor();
}

} // namespace morvane::audio
