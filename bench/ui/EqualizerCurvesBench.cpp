// The equaliser editor's curve building: every band edit rebuilds the band, active-band and
// sum curves (one response per band per pixel column), and the editor's 40 ms timer rebuilds
// up to three spectrum curves. Widths are those of the plug-in's plot at small and large sizes.
#include "ui/EqualizerCurveEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

struct Gui
{
    // The framework's list of objects deleted at shutdown is itself a static: made here,
    // inside this static's construction, it outlives this static's shutdown at exit.
    Gui() { juce::Desktop::getInstance(); }

    juce::ScopedJuceInitialiser_GUI init;
};

Gui& gui()
{
    static Gui g;
    return g;
}

void fourBands(EqualizerCurveEditor& editor)
{
    using Band = EqualizerCurveEditor::BandDefinition;
    int const types[] = {EqualizerCurveEditor::lowShelf, EqualizerCurveEditor::peak, EqualizerCurveEditor::peak,
                         EqualizerCurveEditor::highShelf};
    float const frequencies[] = {120.0f, 700.0f, 2500.0f, 8000.0f};
    for (int i = 0; i < 4; ++i)
    {
        Band b;
        b.type = types[i];
        b.frequency = frequencies[i];
        b.gain = 3.0f;
        editor.setBand(i, b);
    }
}

void BM_UpdateCurvesFourBands(benchmark::State& state)
{
    gui();
    EqualizerCurveEditor editor;
    editor.setSize(static_cast<int>(state.range(0)), 240);
    fourBands(editor);
    for (auto _ : state)
        editor.updateCurves();
    state.SetItemsProcessed(state.iterations() * 4 * state.range(0));
}
BENCHMARK(BM_UpdateCurvesFourBands)->Arg(400)->Arg(1200)->Unit(benchmark::kMicrosecond);

void BM_SetMagnitudesCurve(benchmark::State& state)
{
    gui();
    EqualizerCurveEditor editor;
    editor.setSize(static_cast<int>(state.range(0)), 240);
    editor.setFrequencyRange({20.0f, 24000.0f});
    morvane::audio::Signal32 spectrum(2, 1025);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 1025; ++b)
            spectrum.getChannel(c)[b] = 0.5f / (1.0f + float(b) / 40.0f);
    for (auto _ : state)
        editor.setMagnitudesCurve(0, spectrum, editor.levelRange, 48000.0, juce::Colours::white, {});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetMagnitudesCurve)->Arg(400)->Arg(1200)->Unit(benchmark::kMicrosecond);

} // namespace
