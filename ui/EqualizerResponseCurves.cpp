// The curve-building operations of the equaliser editor: band responses, their sums per
// channel view, the active band's response, the shading above half the sample rate and
// measured spectra.
#include "core/audio/Butterworth.h"
#include "ui/BaseTheme.h"
#include "ui/EqualizerCurveEditor.h"

#include <cmath>

using morvane::audio::Butterworth;
using morvane::audio::Signal32;

namespace
{

// Curve points stay finite: a gain of 0 (minus infinity dB) or a NaN lands below the plot,
// where the curve editor would draw it anyway.
float finiteY(double v) noexcept
{
    // NaN needs its own test, because both comparisons in std::clamp are false for it and it would
    // come back unchanged. Infinities need none: the clamp turns them into -2 or 2.
    if (std::isnan(v))
        return -2.0f;
    return static_cast<float>(std::clamp(v, -2.0, 2.0));
}

// Maps range.min to 0 and range.max to 1 without clipping: over -10 .. 10 dB, 0 dB gives 0.5 and
// 40 dB gives 2.5. Equal bounds divide by zero, so callers pass the result through finiteY before
// storing it in a point.
double normalised(double db, morvane::types::Range<float> range) noexcept
{
    return (db - double(range.min)) / (double(range.max) - double(range.min));
}

// The band-pass response 1 / sqrt(x^n + 1) and its notch complement over the frequencies.
Signal32 bandPassResponse(std::vector<float> const& frequencies, float centre, float bandwidth, float order, bool notch)
{
    int const n = static_cast<int>(frequencies.size());
    Signal32 result(1, n);
    auto* out = result.getChannel(0);
    // With these two lines x becomes exactly 1 half a bandwidth either side of the centre, so the
    // band edges sit at 1 / sqrt(2), about -3 dB, whatever the order. For one octave c = 2 and q =
    // 1.414; at fi = fc * 1.414 the next formula gives 1 * 1.414 / 1.414 = 1.
    double const c = std::pow(2.0, double(bandwidth));
    double const q = std::sqrt(c) / (c - 1.0);
    double const fc = centre;
    for (int i = 0; i < n; ++i)
    {
        double const fi = frequencies[static_cast<size_t>(i)];
        // Zero at the centre and growing equally for equal ratios above and below it, which makes
        // the curve symmetrical on the logarithmic axis. Both frequencies must be above zero,
        // since their product is the divisor.
        double const x = std::abs(fc * fc - fi * fi) * q / (fi * fc);
        double const pass = 1.0 / std::sqrt(std::pow(x, double(order)) + 1.0);
        // The complement is taken on linear gains, so a notch of positive order reaches exactly 0
        // at its centre. That is minus infinity dB, which finiteY later brings back to a drawable
        // value.
        out[i] = static_cast<float>(notch ? 1.0 - pass : pass);
    }
    return result;
}

} // namespace

Signal32 EqualizerCurveEditor::evaluateBand(BandDefinition const& band, std::vector<float> const& f)
{
    float const n = band.slope / 6.0f;
    // A bandwidth of zero has no finite response at the centre.
    float const bandwidth = std::max(band.bandwidth, minimumBandwidth);
    // Listening swaps the response for one that isolates the region the band works on: a shelf
    // becomes the pass filter on its own side, a peak becomes a band pass without its gain, and
    // high pass, low pass and notch show what they would remove. Band pass and tilt look the same
    // either way.
    bool const listen = band.listen;
    switch (band.type)
    {
        case lowShelf:
            return listen ? Butterworth::evaluateLowPassFilter(f, band.frequency, n, band.resonance)
                          : Butterworth::evaluateLowShelfFilter(f, band.gain, band.frequency, n, band.resonance);
        case peak:
            return listen ? bandPassResponse(f, band.frequency, bandwidth, n, false)
                          : Butterworth::evaluatePeakFilter(f, band.gain, band.frequency, bandwidth, n);
        case highShelf:
            return listen ? Butterworth::evaluateHighPassFilter(f, band.frequency, n, band.resonance)
                          : Butterworth::evaluateHighShelfFilter(f, band.gain, band.frequency, n, band.resonance);
        case highPass:
            return listen ? Butterworth::evaluateLowPassFilter(f, band.frequency, n, band.resonance)
                          : Butterworth::evaluateHighPassFilter(f, band.frequency, n, band.resonance);
        case notch:
            return bandPassResponse(f, band.frequency, bandwidth, n, !listen);
        case bandPass:
            return bandPassResponse(f, band.frequency, bandwidth, n, false);
        case lowPass:
            return listen ? Butterworth::evaluateHighPassFilter(f, band.frequency, n, band.resonance)
                          : Butterworth::evaluateLowPassFilter(f, band.frequency, n, band.resonance);
        case tilt:
            // A tilt is two opposite shelves at one frequency, multiplied as linear gains: a gain
            // of 6 lifts the lows by 6 dB and lowers the highs by 6 dB. Resonance is passed as 0,
            // so the band's own value has no influence here.
            return Butterworth::evaluateLowShelfFilter(f, band.gain, band.frequency, n, 0.0f) *
                   Butterworth::evaluateHighShelfFilter(f, -band.gain, band.frequency, n, 0.0f);
        default:
            // Unity gain at every frequency, so `none` and any unknown type number draw as 0 dB
            // and leave a product of responses unchanged.
            return Signal32(1, static_cast<int>(f.size()), 1.0f);
    }
}

std::vector<float> EqualizerCurveEditor::columnFrequencies() const
{
    int const width = std::max(0, getWidth());
    double const fmin = frequencyRange.min;
    double const decades = std::log10(double(frequencyRange.max) / fmin);
    std::vector<float> f(static_cast<size_t>(width));
    // Equal pixel steps are equal frequency ratios. Over 20 .. 20000 Hz (3 decades) and 300
    // pixels, column 100 is 200 Hz and column 200 is 2000 Hz. Dividing by width rather than width
    // - 1 leaves the last column just below the maximum; the curves place their points at the same
    // i / width, so both must change together.
    for (int i = 0; i < width; ++i)
        f[static_cast<size_t>(i)] = static_cast<float>(fmin * std::pow(10.0, (double(i) / width) * decades));
    return f;
}

void EqualizerCurveEditor::updateCurves()
{
    auto const frequencies = columnFrequencies();
    int const width = static_cast<int>(frequencies.size());

    // Each band is evaluated once here and the results are shared by the sum curves and the active
    // band's curve. The keys must be the band ids, because updateSumCurve looks responses up by
    // them.
    juce::HashMap<int, Signal32> responses;
    // The mid view is always requested and serves as the general sum; the other views appear only
    // when some band's channel makes them differ. Stereo bands request nothing more. Bypassed
    // bands still request their views.
    unsigned views = 1u << midSource;
    bool anyListening = false;
    for (juce::HashMap<int, BandDefinition>::Iterator i(bands); i.next();)
    {
        auto const& band = i.getValue();
        responses.set(i.getKey(), evaluateBand(band, frequencies));
        // One listening band, active or not, bypassed or not, hides all the sums, since its
        // isolating response is not what the bands add up to.
        anyListening = anyListening || band.listen;
        switch (band.channel)
        {
            case left:
            case right:
                views |= (1u << leftSource) | (1u << rightSource);
                break;
            case side:
                views |= (1u << sideSource) | (1u << midSource);
                break;
            case mid:
                views |= 1u << midSource;
                break;
            default:
                break;
        }
    }

    for (auto source : {leftSource, rightSource, sideSource, midSource})
    {
        // The else branch matters as much as the update: it takes away a view left from an earlier
        // call, for instance after the last side band became stereo.
        if ((views & (1u << source)) != 0 && !anyListening)
            updateSumCurve(source, responses);
        else
            removeCurve(sumCurveId + source);
    }

    auto const* active = findBand(activeBand);
    if (active == nullptr)
    {
        removeCurve(activeBandCurveId);
        return;
    }
    Curve curve;
    // The map returns its value by copy, so the response is kept in a local for as long as r
    // points into it.
    auto const response = responses[activeBand];
    auto const* r = response.getChannel(0);
    for (int i = 0; r != nullptr && i < width && i < response.getNumSamples(); ++i)
        curve.points.add({float(i) / float(width), finiteY(normalised(20.0 * std::log10(double(r[i])), gainRange))});
    // These colours stand when no theme is found; otherwise the theme call below is given both to
    // set.
    curve.lineColour = active->colour;
    curve.fillColour = juce::Colours::transparentBlack;
    if (auto* theme = BaseTheme::of(*this))
    {
        auto const colour =
            active->bypass ? juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)) : active->colour;
        theme->getActiveBandCurveColours(colour, curve.lineColour, curve.fillColour);
    }
    curve.lineThickness = 0.5f;
    // 0.5 is the height of 0 dB while gainRange is symmetrical about zero, so boosts and cuts fill
    // away from the neutral line. An isolating response fills from the bottom instead.
    curve.fillLevel = active->listen ? 0.0f : 0.5f;
    setCurve(activeBandCurveId, curve);
}

void EqualizerCurveEditor::updateSumCurve(ResponseCurveSource source, juce::HashMap<int, Signal32> const& responses)
{
    juce::Colour line;
    switch (source)
    {
        case leftSource:
            line = juce::Colours::red.withAlpha(static_cast<juce::uint8>(0x80));
            break;
        case rightSource:
            line = juce::Colours::green.withAlpha(static_cast<juce::uint8>(0x80));
            break;
        case sideSource:
            line = juce::Colours::steelblue.withAlpha(static_cast<juce::uint8>(0xcc));
            break;
        default:
            line = findColour(BaseTheme::sumCurveColourId);
            break;
    }
    int const id = sumCurveId + source;

    // How a band of each channel enters the view: multiplied, half of its deviation added, or
    // ignored.
    enum class Use
    {
        multiply,
        addHalf,
        ignore
    };
    // A view treats its own channel and stereo as full factors and ignores its opposite. The
    // remaining channels reach it at half strength: a left band changes only one of the two
    // signals that make up mid, so a gain of 2 there adds 0.5 * (2 - 1) = 0.5 to the mid view.
    auto const use = [source](int channel) {
        switch (source)
        {
            case leftSource:
                return channel == stereo || channel == left ? Use::multiply
                       : channel == right                   ? Use::ignore
                                                            : Use::addHalf;
            case rightSource:
                return channel == stereo || channel == right ? Use::multiply
                       : channel == left                     ? Use::ignore
                                                             : Use::addHalf;
            case sideSource:
                return channel == stereo || channel == side ? Use::multiply
                       : channel == mid                     ? Use::ignore
                                                            : Use::addHalf;
            default:
                return channel == stereo || channel == mid ? Use::multiply
                       : channel == side                   ? Use::ignore
                                                           : Use::addHalf;
        }
    };

    std::vector<float> sum;
    for (juce::HashMap<int, BandDefinition>::Iterator i(bands); i.next();)
    {
        auto const& band = i.getValue();
        Signal32 const r = responses.contains(i.getKey()) ? responses[i.getKey()] : Signal32{};
        int const length = r.getNumSamples();
        // The first band with a response sets the length, before the bypass test below. If every
        // band is bypassed, the sum therefore stays at 1 and draws a flat 0 dB line instead of
        // vanishing.
        if (sum.empty())
            sum.assign(static_cast<size_t>(std::max(0, length)), 1.0f);
        // The length check keeps the loop below inside both buffers when a response is absent or
        // was computed for another width.
        if (band.bypass || length != static_cast<int>(sum.size()) || r.getChannel(0) == nullptr)
            continue;
        auto const* g = r.getChannel(0);
        auto const how = use(band.channel);
        for (size_t k = 0; k < sum.size(); ++k)
        {
            if (how == Use::multiply)
                sum[k] *= g[k];
            else if (how == Use::addHalf)
                sum[k] += 0.5f * (g[k] - 1.0f);
        }
    }

    if (sum.empty())
    {
        removeCurve(id);
        return;
    }
    Curve curve;
    auto const m = static_cast<float>(sum.size());
    // Half-weight additions can take the sum below zero: three such bands at gain 0 give 1 - 3 *
    // 0.5 = -0.5. The logarithm is then NaN, and finiteY places the point under the plot.
    for (size_t k = 0; k < sum.size(); ++k)
        curve.points.add({float(k) / m, finiteY(normalised(20.0 * std::log10(double(sum[k])), gainRange))});
    curve.lineColour = line;
    curve.fillColour = findColour(BaseTheme::sumCurveFillColourId);
    auto* theme = BaseTheme::of(*this);
    curve.lineThickness = theme != nullptr ? theme->getDefaultCurveThickness() : 1.0f;
    curve.fillLevel = 0.0f;
    setCurve(id, curve);
}

void EqualizerCurveEditor::updateShading()
{
    double const nyquist = sampleRate / 2.0;
    double const fmin = frequencyRange.min;
    double const fmax = frequencyRange.max;
    double const decades = std::log10(fmax / fmin);
    // The negated comparisons also catch NaN. At 44100 Hz half the rate is 22050, above a 20000 Hz
    // maximum, so there is nothing to shade and an older curve is removed.
    if (!(sampleRate > 0.0) || !(fmax > nyquist) || !(fmin > 0.0) || !std::isfinite(decades) || decades <= 0.0)
    {
        removeCurve(nyquistCurveId);
        return;
    }
    auto const xn = finiteY(std::log10(nyquist / fmin) / decades);
    Curve curve;
    // A step: along the bottom up to half the sample rate, then straight up and along the top.
    // With a rate of 4000 Hz over 20 .. 20000 Hz the edge is at log10(2000 / 20) / 3 = 0.667.
    curve.points.add(juce::Point<float>(0.0f, 0.0f), juce::Point<float>(xn, 0.0f), juce::Point<float>(xn, 1.0f),
                     juce::Point<float>(1.0f, 1.0f));
    curve.fillColour = juce::Colours::red.withAlpha(static_cast<juce::uint8>(0x33));
    curve.lineColour = juce::Colours::transparentBlack;
    curve.lineThickness = 1.5f;
    curve.fillLevel = 0.0f;
    setCurve(nyquistCurveId, curve);
}

void EqualizerCurveEditor::setMagnitudesCurve(int id, Signal32 const& magnitudes,
                                              morvane::types::Range<float> const& range, double rate,
                                              juce::Colour const& lineColour, juce::Colour const& fillColour, float)
{
    int const bins = magnitudes.getNumSamples();
    int const channels = magnitudes.getNumChannels();
    int const width = getWidth();
    double const fmin = frequencyRange.min;
    double const decades = std::log10(double(frequencyRange.max) / fmin);
    // An unusable width or frequency range also removes the curve, so no spectrum drawn for an
    // earlier layout stays behind.
    if (!magnitudes.hasStore() || bins <= 0 || channels <= 0 || width <= 0 || !(fmin > 0.0) ||
        !std::isfinite(decades) || decades <= 0.0)
    {
        removeCurve(id);
        repaintFromAnyThread();
        return;
    }

    // Bin of a frequency, kept inside 0 .. bins (bins: beyond the last one) before it becomes
    // an int, so no rate or range can overflow it.
    double const binsPerHz = double(bins) / (rate / 2.0 + 1.0);
    auto const binOf = [&](double f) {
        double const k = std::round(f * binsPerHz);
        return std::isfinite(k) ? static_cast<int>(std::clamp(k, 0.0, double(bins))) : bins;
    };
    // Channels are averaged as linear magnitudes, before the conversion to dB. The caller must
    // pass a bin below bins.
    auto const channelMean = [&](int bin) {
        double total = 0.0;
        for (int c = 0; c < channels; ++c)
            total += magnitudes.getChannel(c)[bin];
        return total / channels;
    };

    Curve curve;
    // j is the first bin not yet drawn. It stays below bins, so a column past the spectrum, where
    // k equals bins, never matches it and is not skipped.
    int j = std::min(binOf(fmin), bins - 1);
    for (int i = 0; i < width; ++i)
    {
        double const f = fmin * std::pow(10.0, decades * double(i) / width);
        int const k = binOf(f);
        // At low frequencies many columns share one bin; only the column where the bin changes
        // gets a point, which avoids stair steps.
        if (i > 0 && k == j)
            continue;
        // Where one column spans several bins the loudest is kept, so narrow peaks survive: with j
        // = 100 and k = 104, bins 100 .. 103 are compared and j moves to 104. Past the last bin v
        // stays 0 and the point falls below the plot.
        double v = 0.0;
        if (k < bins && i == 0)
            v = channelMean(j); // the next column starts again at this bin
        else if (k < bins && j < k)
            for (int b = j; b < k; ++b)
                v = std::max(v, channelMean(b));
        if (i > 0 && k < bins)
            j = k; // columns beyond the last bin each add a point at the bottom
        curve.points.add({finiteY(std::log10(f / fmin) / decades), finiteY(normalised(20.0 * std::log10(v), range))});
    }
    curve.lineColour = lineColour;
    curve.fillColour = fillColour;
    curve.lineThickness = 1.5f;
    curve.fillLevel = 0.0f;
    setCurve(id, curve);
    repaintFromAnyThread();
}
