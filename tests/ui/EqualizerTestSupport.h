#pragma once

#include "ui/EqualizerCurveEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor with its drag and focus hooks reachable from tests. */
struct TestEqualizer : EqualizerCurveEditor
{
    using EqualizerCurveEditor::handleFocusChanged;
    using EqualizerCurveEditor::handlePositionChanged;
};

using Band = EqualizerCurveEditor::BandDefinition;

inline Band makeBand(int type, float frequency, float gain = 0.0f, int channel = EqualizerCurveEditor::stereo)
{
    Band b;
    b.type = type;
    b.frequency = frequency;
    b.gain = gain;
    b.channel = channel;
    b.colour = juce::Colours::orange;
    return b;
}

/** Records the band callbacks as text and keeps the last definition per band. */
struct BandRecorder : EqualizerCurveEditor::Listener
{
    void bandDefinitionChanged(EqualizerCurveEditor*, int id, Band& band) override
    {
        events.add("band " + juce::String(id));
        last = band;
        band.frequency = -1.0f; // a listener's own copy: must not reach the editor
    }
    void resetBand(EqualizerCurveEditor*, int id) override { events.add("reset " + juce::String(id)); }
    void activeBandChanged(EqualizerCurveEditor*, int id) override { events.add("active " + juce::String(id)); }
    void bandModeChanged(EqualizerCurveEditor*, bool listen, bool bypass) override
    {
        events.add(juce::String("mode ") + (listen ? "L" : "-") + (bypass ? "B" : "-"));
    }
    void bandGestureChange(bool begin, EqualizerCurveEditor*, int id) override
    {
        events.add(juce::String(begin ? "begin " : "end ") + juce::String(id));
    }

    juce::StringArray events;
    Band last;
};
