#include "ui/EqualizerCurveEditor.h"

#include "ui/BaseTheme.h"
#include "ui/Pixels.h"

#include <cmath>
#include <list>

namespace
{

using Band = EqualizerCurveEditor::BandDefinition;

bool isShownType(int type) noexcept
{
    // Relies on the shown types being numbered without gaps from lowShelf to tilt. A band of
    // another type stays in the map but gets no handle.
    return type >= EqualizerCurveEditor::lowShelf && type <= EqualizerCurveEditor::tilt;
}

bool isPassOrNotch(int type) noexcept
{
    // These types have no gain to drag, so updateHandles gives them a fixed height.
    return type == EqualizerCurveEditor::highPass || type == EqualizerCurveEditor::notch ||
           type == EqualizerCurveEditor::bandPass || type == EqualizerCurveEditor::lowPass;
}

bool hasBandwidth(int type) noexcept
{
    return type == EqualizerCurveEditor::peak || type == EqualizerCurveEditor::notch ||
           type == EqualizerCurveEditor::bandPass;
}

// Handle positions are kept finite and within the range the curve editor draws.
float plotValue(double v) noexcept
{
    // NaN needs its own test, as std::clamp would return it unchanged. Infinities are handled by
    // the clamp: a frequency of 0 has its x at minus infinity and ends up at -2, left of the plot.
    if (std::isnan(v))
        return -2.0f;
    return static_cast<float>(std::clamp(v, -2.0, 2.0));
}

juce::String channelLabel(int channel)
{
    switch (channel)
    {
        case EqualizerCurveEditor::mid:
            return "M";
        case EqualizerCurveEditor::side:
            return "S";
        case EqualizerCurveEditor::left:
            return "L";
        case EqualizerCurveEditor::right:
            return "R";
        default:
            return {};
    }
}

// A translated text with one number in it. The translation only supplies text around the
// number: it is never used as a format string, so a translation file cannot make the
// formatting read arguments that are not there.
juce::String withNumber(char const* text, char const* placeholder, double value, int decimals)
{
    // For example, "%.2f oct." with 1.5 and two decimals becomes "1.50 oct.". A translation
    // without the placeholder is shown as it is, without the number.
    return juce::translate(text).replace(placeholder, juce::String(value, decimals));
}

juce::String oneDecimal(double value)
{
    return juce::String::formatted("%.1f", value);
}

} // namespace

bool EqualizerCurveEditor::BandDefinition::operator==(BandDefinition const& o) const noexcept
{
    // Floats are compared exactly, so the smallest change counts. setBand depends on this test to
    // end the exchange with listeners that call it back.
    return type == o.type && frequency == o.frequency && gain == o.gain && bandwidth == o.bandwidth &&
           slope == o.slope && resonance == o.resonance && colour == o.colour && channel == o.channel &&
           slopeFixed == o.slopeFixed && listen == o.listen && bypass == o.bypass;
}

EqualizerCurveEditor::EqualizerCurveEditor()
{
    handleOffset = 9.0f / static_cast<float>(getWidth());
    updateGrid();
}

EqualizerCurveEditor::~EqualizerCurveEditor() = default;

void EqualizerCurveEditor::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    bandListeners.add(listener);
    if (auto* curveListener = dynamic_cast<CurveEditor::Listener*>(listener))
        CurveEditor::addListener(curveListener);
}

void EqualizerCurveEditor::removeListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    bandListeners.remove(listener);
    if (auto* curveListener = dynamic_cast<CurveEditor::Listener*>(listener))
        CurveEditor::removeListener(curveListener);
}

void EqualizerCurveEditor::announceBand(int bandId, BandDefinition const& band)
{
    callBandListeners([&](Listener& l) {
        auto copy = band; // each listener's own copy: its changes do not reach the editor
        l.bandDefinitionChanged(this, bandId, copy);
    });
}

// Only tells the listeners; the stored band keeps its flags until one of them calls setBand.
void EqualizerCurveEditor::announceMode(bool listen, bool bypass)
{
    callBandListeners([&](Listener& l) { l.bandModeChanged(this, listen, bypass); });
}

EqualizerCurveEditor::BandDefinition const* EqualizerCurveEditor::findBand(int bandId) const
{
    // The contains test must come first, because getReference adds a default entry for an unknown
    // key. The pointer leads into the map and must not be used after the band is removed.
    return bands.contains(bandId) ? &const_cast<juce::HashMap<int, BandDefinition>&>(bands).getReference(bandId)
                                  : nullptr;
}

EqualizerCurveEditor::BandDefinition EqualizerCurveEditor::activeBandOrDefault() const
{
    auto const* band = findBand(activeBand);
    return band != nullptr ? *band : BandDefinition{};
}

// Stores a band, tells the listeners and rebuilds what depends on it. An unchanged band returns
// early. An unknown id is compared with a default band, so setting a default definition there
// stores nothing.
void EqualizerCurveEditor::setBand(int bandId, BandDefinition const& band, bool)
{
    auto const* stored = findBand(bandId);
    if ((stored != nullptr ? *stored : BandDefinition{}) == band)
        return;
    // Storing before announcing lets a listener call setBand from its callback. An equal band then
    // stops at the test above instead of recursing without end, and a corrected one stays in the
    // map, from which the handles are built below.
    bands.set(bandId, band);
    announceBand(bandId, band);
    // The first band with a shown type becomes active by itself; later ones leave the choice
    // alone.
    if (activeBand < 0 && isShownType(band.type))
    {
        activeBand = bandId;
        callBandListeners([&](Listener& l) { l.activeBandChanged(this, bandId); });
    }
    updateHandles();
    updateCurves();
    updateCursorText();
}

void EqualizerCurveEditor::clearBands()
{
    // The map and activeBand are reset before updateHandles runs, since it would otherwise create
    // the handles again from what they still hold.
    bands.clear();
    activeBand = -1;
    // The curves are removed as one unbroken range of ids, so a curve id added later has to lie
    // inside it to be cleared.
    for (int id = activeBandCurveId; id <= sumCurveId + midSource; ++id)
        removeCurve(id);
    updateHandles();
    updateCurves();
    updateCursorText();
    repaint();
}

// Maps a frequency to 0 at the range's minimum and 1 at its maximum, on a logarithmic scale: in a
// range of 20 to 20000, 200 Hz lies at 1/3. The result can be infinite or NaN for a frequency of 0
// or below, so handle positions pass through plotValue.
double EqualizerCurveEditor::xOfFrequency(double hz) const noexcept
{
    double const span = std::log10(double(frequencyRange.max) / double(frequencyRange.min));
    // Written as a negated comparison so that a NaN minimum is rejected too. An empty or reversed
    // range puts every frequency at 0.
    if (!(frequencyRange.min > 0.0f) || !std::isfinite(span) || span <= 0.0)
        return 0.0;
    return std::log10(hz / double(frequencyRange.min)) / span;
}

// The inverse of xOfFrequency: with 20 to 20000, 1/3 gives 20 * 10^1 = 200 Hz. A result that is
// not finite falls back to the range's minimum.
double EqualizerCurveEditor::frequencyOfX(double x) const noexcept
{
    double const span = std::log10(double(frequencyRange.max) / double(frequencyRange.min));
    double const f = double(frequencyRange.min) * std::pow(10.0, x * span);
    return std::isfinite(f) ? f : double(frequencyRange.min);
}

// Linear, with the minimum at 0 and the maximum at 1: in a range of -20 to 20, 10 dB lies at 0.75.
// A range without extent gives the middle rather than a division by zero.
double EqualizerCurveEditor::yOfGain(double db) const noexcept
{
    double const span = double(gainRange.max) - double(gainRange.min);
    if (!(span != 0.0) || !std::isfinite(span))
        return 0.5;
    return (db - double(gainRange.min)) / span;
}

double EqualizerCurveEditor::gainOfY(double y) const noexcept
{
    return double(gainRange.min) + (double(gainRange.max) - double(gainRange.min)) * y;
}

// Rebuilds the band handles and the active band's extra handles from the map. Each band handle is
// overwritten as a whole, so anything set on it elsewhere is lost, apart from its selection.
void EqualizerCurveEditor::updateHandles()
{
    // Which extra handles exist depends on the active band's type and settings, so they are all
    // removed first and the needed ones are made again. The loop relies on their ids being
    // consecutive.
    for (int id = lowerBandwidthHandleId; id <= resonanceHandleId; ++id)
        removeHandle(id);
    for (int id : getHandleIds())
        if (id < firstForeignHandleId && !bands.contains(id))
            removeHandle(id);

    for (juce::HashMap<int, BandDefinition>::Iterator i(bands); i.next();)
    {
        int const id = i.getKey();
        auto const& band = i.getValue();
        if (!isShownType(band.type))
        {
            removeHandle(id);
            continue;
        }
        // Read before the handle is overwritten below; otherwise a multiple selection would be
        // lost on every rebuild.
        bool const wasSelected = hasHandle(id) && findHandle(id)->selected;
        auto const x = plotValue(xOfFrequency(band.frequency));
        Handle h;
        if (isPassOrNotch(band.type))
        {
            h.position = {x, triangleHandles ? 1.0f : 0.5f};
            h.size = triangleHandles ? 24.0f : 12.0f;
            h.shape = triangleHandles ? triangle : square;
            h.flags = guideVertical;
        }
        else
        {
            h.position = {x, plotValue(yOfGain(band.gain))};
            h.size = 12.0f;
            h.shape = circle;
            h.flags = 0;
        }
        h.rotation = 0;
        h.colour = band.bypass ? juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)) : band.colour;
        h.label = channelLabel(band.channel);
        h.selectable = true;
        h.selected = multiSelect && (wasSelected || id == activeBand);
        getHandle(id) = h;
    }

    auto const* active = findBand(activeBand);
    if (active == nullptr || !isShownType(active->type))
        return;
    auto const band = *active;
    // w is the factor from the centre to one edge, half the bandwidth each way: 2 octaves give 2,
    // so 1000 Hz has its edges at 500 and 2000. s is the further factor to a slope handle: 12 dB
    // per octave gives 2, 24 gives 1.5.
    double const w = std::pow(2.0, double(band.bandwidth) / 2.0);
    double const s = 12.0 / double(band.slope) + 1.0;
    // A distance of 9 pixels expressed as a fraction of the width. It moves the extra handles
    // outwards and has to be taken off again when one is dragged.
    double const o = handleOffset;
    float const yb = plotValue(yOfGain(band.gain));
    auto const colour = band.bypass ? juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)) : band.colour;
    int const slopeShape = triangleHandles ? triangle : tBar;
    auto const extra = [&](int id, double x, float y, int shape, int rotation) {
        Handle h;
        h.position = {plotValue(x), y};
        h.size = 12.0f;
        h.shape = shape;
        h.rotation = rotation;
        h.colour = colour;
        h.flags = 0;
        getHandle(id) = h;
    };
    double const f = band.frequency;
    int const type = band.type;
    if (hasBandwidth(type))
    {
        extra(lowerBandwidthHandleId, xOfFrequency(f / w) - o, yb, triangle, 1);
        extra(upperBandwidthHandleId, xOfFrequency(f * w) + o, yb, triangle, 3);
    }
    if (!band.slopeFixed)
    {
        // The handle sits on the side where the response falls or rises away: below the frequency
        // for a high shelf or low pass, above it for the three types that follow.
        if (type == highShelf || type == lowPass)
            extra(lowerSlopeHandleId, xOfFrequency(f / s) - o, yb, slopeShape, 1);
        if (type == lowShelf || type == highPass || type == tilt)
            extra(upperSlopeHandleId, xOfFrequency(f * s) + o, yb, slopeShape, 3);
        if (hasBandwidth(type))
        {
            // Slope handles lie beyond the bandwidth edges: for 1000 Hz with w and s both 2, at
            // 250 and 4000 Hz before the pixel offset.
            extra(lowerSlopeHandleId, xOfFrequency(f / w / s) - o, yb, slopeShape, 1);
            extra(upperSlopeHandleId, xOfFrequency(f * w * s) + o, yb, slopeShape, 3);
        }
    }
    if (showResonanceHandles && (type == lowShelf || type == highShelf || type == highPass || type == lowPass))
    {
        // The handle lies on the side the gain points to, above a boost and below a cut. The extra
        // 4 * o keeps it off the band's own handle, and handlePositionChanged subtracts the same
        // amount.
        bool const up = band.gain >= 0.0f;
        double const y = up ? yOfGain(double(band.gain) + band.resonance) + 4.0 * o
                            : yOfGain(double(band.gain) - band.resonance) - 4.0 * o;
        extra(resonanceHandleId, xOfFrequency(f), plotValue(y), tBar, up ? 2 : 0);
    }
}

// Turns a dragged handle into a new band definition. The handle is also an output: its position is
// replaced by the one the stored band leads to, so it cannot rest where the band does not follow.
// A band's own handle changes frequency and gain, while an extra handle changes the active band.
void EqualizerCurveEditor::handlePositionChanged(int id, Handle& handle)
{
    if (bands.contains(id))
    {
        auto band = bands[id];
        band.frequency = static_cast<float>(frequencyOfX(handle.position.x));
        if (band.type == notch || band.type == bandPass)
        {
            band.gain = 0.0f;
            handle.position.y = 0.5f;
        }
        else if (band.type == highPass || band.type == lowPass)
        {
            band.gain = 0.0f;
            handle.position.y = 1.0f;
        }
        else
        {
            band.gain = static_cast<float>(gainOfY(handle.position.y));
        }
        announceBand(id, band);
        setBand(id, band);
        // Read again because setBand rebuilds the handles, possibly from values a listener has
        // corrected. There is none if the band's type is not shown.
        if (auto const* stored = findHandle(id))
            handle = *stored;
    }
    else if (id < firstForeignHandleId && bands.contains(activeBand))
    {
        auto band = bands[activeBand];
        double const fc = band.frequency;
        double const o = handleOffset;
        bool const upper = id == upperBandwidthHandleId || id == upperSlopeHandleId;
        // Takes off the 9 pixel offset that updateHandles added, so that the handle's frequency is
        // measured and not its drawn place.
        double const fh = frequencyOfX(double(handle.position.x) + (upper ? -o : o));
        double const w = std::pow(2.0, double(band.bandwidth) / 2.0);
        // r is the frequency that q is measured from: the centre, or the bandwidth edge on the
        // dragged side for the slope of a type with a bandwidth. With 1000 Hz, 2 octaves and the
        // lower slope handle at 250 Hz, r is 500 and q is 2, which gives 12 dB per octave.
        double r = fc;
        if ((id == lowerSlopeHandleId || id == upperSlopeHandleId) && hasBandwidth(band.type))
            r = fh > fc ? fc * w : fc / w;
        // q stays 1 when the handle has been pulled across the centre to the wrong side.
        double q = 1.0;
        if (upper && fh > fc)
            q = fh / r;
        else if (!upper && fc > fh)
            q = r / fh;
        if (!std::isfinite(q))
            q = 1.0;

        if (id == resonanceHandleId)
        {
            double const o4 = 4.0 * o;
            double const y = handle.position.y;
            double const resonance = band.gain >= 0.0f ? gainOfY(y - o4) - band.gain : band.gain - gainOfY(y + o4);
            if (std::isfinite(resonance))
                band.resonance = static_cast<float>(resonance);
        }
        else if (id == lowerBandwidthHandleId || id == upperBandwidthHandleId)
        {
            // The inverse of w in updateHandles: a q of 2 gives 2 octaves. A q of 1 gives 0, which
            // is raised to the minimum.
            band.bandwidth = std::max(minimumBandwidth, static_cast<float>(2.0 * std::log2(std::max(q, 1.0))));
        }
        else if (id == lowerSlopeHandleId || id == upperSlopeHandleId)
        {
            // At or past the band's own frequency there is no finite slope: keep the old one.
            if (q > 1.0)
            {
                double const slope = 12.0 / (q - 1.0);
                if (std::isfinite(slope))
                    band.slope = std::max(minimumSlope, static_cast<float>(slope));
            }
        }
        announceBand(activeBand, band);
        setBand(activeBand, band);
        // setBand returns early for an unchanged band, so this call is needed to put a handle back
        // that was dragged without effect.
        updateHandles();
        if (auto const* stored = findHandle(id))
            handle = *stored;
    }
    updateCursorText();
}

void EqualizerCurveEditor::handleFocusChanged(int id)
{
    // Only band ids can change the active band. Focusing a bandwidth, slope or resonance handle
    // must leave it alone, because those handles edit the active band.
    if (id >= 0 && id <= maximumBandId)
    {
        if (id != activeBand && bands.contains(id))
        {
            activeBand = id;
            callBandListeners([&](Listener& l) { l.activeBandChanged(this, id); });
        }
        updateHandles();
        updateCurves();
        repaint();
    }
    updateCursorText();
}

void EqualizerCurveEditor::handleDoubleClick(int id, Handle&)
{
    // The editor does not know a band's reset values, so it passes the request on and changes
    // nothing itself.
    if (bands.contains(id))
        callBandListeners([&](Listener& l) { l.resetBand(this, id); });
}

void EqualizerCurveEditor::backGroundDoubleClick(juce::Point<float> const& p)
{
    auto const hz = static_cast<float>(frequencyOfX(p.x));
    auto const db = static_cast<float>(gainOfY(p.y));
    callBandListeners([&](Listener& l) { l.newBandRequest(this, hz, db); });
}

void EqualizerCurveEditor::getCursorInfoFromPoint(juce::Point<float> const& p, juce::String& text)
{
    // With 20 to 20000 Hz, -20 to 20 dB and a reference of 440 Hz, the point (1/3, 0.5) reads
    // "200.0 Hz (G3), 0.0 dB".
    text = getFrequencyInfo(static_cast<float>(frequencyOfX(p.x))) + ", " + oneDecimal(gainOfY(p.y)) + " dB";
}

void EqualizerCurveEditor::mouseDown(juce::MouseEvent const& e)
{
    // A press on the keyboard strip moves the active band to the nearest semitone and returns
    // before the base class sees it, so it starts no drag.
    if (showKeyboard && e.position.y > static_cast<float>(getHeight() - 24))
    {
        if (!bands.contains(activeBand) || getWidth() <= 0)
            return;
        double const f = frequencyOfX(double(e.position.x) / getWidth());
        double const semitones = 12.0 * std::log2(f / double(referenceA));
        // Rejects clicks whose frequency has no usable note, and anything more than 100 octaves
        // from the reference.
        if (!std::isfinite(semitones) || std::abs(semitones) > 1200.0)
            return;
        auto band = bands[activeBand];
        // With a reference of 440 Hz, a click at 1000 Hz is 14.2 semitones up; rounded to 14 it
        // gives about 987.8 Hz.
        band.frequency = static_cast<float>(double(referenceA) * std::pow(2.0, std::round(semitones) / 12.0));
        announceBand(activeBand, band);
        return;
    }

    CurveEditor::mouseDown(e);
    // Kept so that mouseUp can restore the modes. It is taken after the base class has handled the
    // press, so a change of active band made there is included.
    savedBand = activeBandOrDefault();

    bool const c = e.mods.isCtrlDown();
    bool const s = e.mods.isShiftDown();
    bool const r = e.mods.isRightButtonDown();
    // The right button, or Ctrl without Shift, asks for listening; Shift alone asks for bypass.
    // Ctrl and Shift together ask for neither.
    bool const wantListen = r || (c && !s);
    bool const wantBypass = s && !c && !r;
    if (wantListen && !savedBand.listen)
        announceMode(true, false);
    else if (wantBypass && !savedBand.bypass)
        announceMode(false, true);
}

void EqualizerCurveEditor::mouseUp(juce::MouseEvent const& e)
{
    CurveEditor::mouseUp(e);
    // Listen and bypass last only as long as the press: if the stored band now differs from the
    // one saved in mouseDown, the old modes are requested again.
    if (auto const* band = findBand(activeBand))
        if (band->listen != savedBand.listen || band->bypass != savedBand.bypass)
            announceMode(savedBand.listen, savedBand.bypass);
}

// Lets the modes follow the keys during a drag. Pressing Ctrl turns listening on, and releasing it
// goes back to the state saved at mouseDown, not simply to off.
void EqualizerCurveEditor::modifierKeysChanged(juce::ModifierKeys const& mods)
{
    auto const* band = findBand(activeBand);
    if (getMouseMode() != dragging || band == nullptr)
        return;
    bool const c = mods.isCtrlDown();
    bool const s = mods.isShiftDown();
    bool const listen = c && !s ? true : savedBand.listen;
    bool const bypass = s && !c ? true : savedBand.bypass;
    if (listen != band->listen || bypass != band->bypass)
        announceMode(listen, bypass);
}

// The wheel changes slope for shelves, passes and tilt. For types with a bandwidth it changes
// bandwidth, with Ctrl slope and with Shift gain, while sideways movement also changes slope. A dy
// of 0.5 adds 3 dB per octave or a quarter of an octave.
void EqualizerCurveEditor::mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    if (activeBand < 0)
        return;
    // Copied because a listener may change activeBand during the callbacks below, while all of
    // them must name the same band.
    int const bandId = activeBand;
    auto band = activeBandOrDefault();
    double const dx = wheel.deltaX;
    double const dy = wheel.deltaY;
    auto const addSlope = [&band](double delta) {
        if (band.slopeFixed)
            return;
        double const slope = double(band.slope) + delta;
        if (std::isfinite(slope))
            band.slope = std::max(minimumSlope, static_cast<float>(slope));
    };
    if (band.type == lowShelf || band.type == highShelf || band.type == highPass || band.type == lowPass ||
        band.type == tilt)
    {
        addSlope(6.0 * dy);
    }
    else if (hasBandwidth(band.type))
    {
        if (e.mods.isCtrlDown())
            addSlope(6.0 * dy);
        else if (e.mods.isShiftDown())
            band.gain = static_cast<float>(double(band.gain) + dy);
        else
        {
            double const bandwidth = double(band.bandwidth) + 0.5 * dy;
            if (std::isfinite(bandwidth))
                band.bandwidth = std::max(minimumBandwidth, static_cast<float>(bandwidth));
            addSlope(6.0 * dx);
        }
    }

    callBandListeners([&](Listener& l) { l.bandGestureChange(true, this, bandId); });
    announceBand(bandId, band);
    callBandListeners([&](Listener& l) { l.bandGestureChange(false, this, bandId); });
    // Stays quiet if a listener has already stored the same band during the announcement.
    setBand(bandId, band);
    repaint();
}

// Shows the quantity that the active handle changes. If the active handle is neither the active
// band's nor one of its extra handles, the text stays as it was.
void EqualizerCurveEditor::updateCursorText()
{
    if (activeBand < 0)
    {
        setCursorText({});
        return;
    }
    int const handle = getActiveHandle();
    auto const band = activeBandOrDefault();
    if (handle == lowerBandwidthHandleId || handle == upperBandwidthHandleId)
        setCursorText(withNumber("%.2f oct.", "%.2f", band.bandwidth, 2));
    else if (handle == lowerSlopeHandleId || handle == upperSlopeHandleId)
        setCursorText(withNumber("%.1f dB / oct.", "%.1f", band.slope, 1));
    else if (handle == resonanceHandleId)
        setCursorText(withNumber("%.1f dB", "%.1f", band.resonance, 1));
    else if (handle == activeBand)
    {
        // Gain is held at 0 for these two types, so only the frequency is shown.
        if (band.type == highPass || band.type == lowPass)
            setCursorText(getFrequencyInfo(band.frequency));
        else if (isShownType(band.type))
            setCursorText(getFrequencyInfo(band.frequency) + ", " + oneDecimal(band.gain) + " dB");
        else
            setCursorText({});
    }
}

juce::String EqualizerCurveEditor::getFrequencyInfo(float hz) const
{
    auto text = oneDecimal(hz) + " Hz";
    double const semitones = 12.0 * std::log(double(hz) / double(referenceA)) / std::log(2.0);
    // A frequency of 0 (a band's default), a negative one or NaN has no note; neither has one
    // beyond any audible range (the rounding must stay inside int).
    if (!std::isfinite(semitones) || semitones < -48.5 || semitones > 1200.0)
        return text;
    // std::round takes -48.5 to -49, which passes the test above, hence the second check. Below
    // -48 the remainder used as an index would be negative.
    int const k = static_cast<int>(std::round(semitones));
    if (k < -48)
        return text;
    static char const* const names[] = {"A", "Bb", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "Ab"};
    // Names count from A but octave numbers change at C, hence 48 for the name and 57 for the
    // octave. With a reference of 440 Hz, 440 gives k 0 and "A4"; 261.6 gives k -9, index 39 % 12
    // = 3 and 48 / 12 = 4, so "C4".
    return text + " (" + names[(k + 48) % 12] + juce::String((k + 57) / 12) + ")";
}

void EqualizerCurveEditor::updateGrid()
{
    std::vector<float> vertical;
    double const fmin = frequencyRange.min;
    double const fmax = frequencyRange.max;
    if (showFrequencyGrid && std::isfinite(fmax) && fmax > 10.0)
    {
        // Whole hertz, counted in integers: 10, 20 .. 90, 100, 200 .. 900, 1000 ...
        long long step = 10;
        for (long long f = 10; double(f) < fmax && f < 1000000000000LL; f += step)
        {
            if (double(f) >= fmin && double(f) <= fmax)
                vertical.push_back(plotValue(xOfFrequency(double(f))));
            // Once f reaches ten steps the step grows tenfold: at 100 it goes from 10 to 100.
            // Between 20 and 20000 Hz the lines run from 20 to 90, 100 to 900 and 1000 to 10000.
            if (f >= 10 * step)
                step *= 10;
        }
    }
    std::vector<float> horizontal;
    double const step = horizontalGridStep;
    // Lines lie at the multiples of the step strictly inside the plot: 0.25 gives 0.25, 0.5 and
    // 0.75. The margin under 1 drops a multiple that rounding leaves just short of the edge, and
    // the limit on k bounds the count for a tiny step.
    if (std::isfinite(step) && step > 0.0 && step < 1.0)
        for (int k = 1; k < 100000 && double(k) * step < 1.0 - 1.0e-9; ++k)
            horizontal.push_back(static_cast<float>(double(k) * step));
    setVerticalGridLines(std::move(vertical));
    setHorizontalGridLines(std::move(horizontal));

    // Markers at 0, 1/N .. 1, counted in integers so rounding adds no marker past the top.
    auto const markers = [](morvane::types::Range<float> range, int steps) {
        std::list<Axis::Marker> list;
        for (int k = 0; k <= steps; ++k)
        {
            double const v = double(k) / steps;
            double const value = double(range.min) + (double(range.max) - double(range.min)) * v;
            list.push_back({juce::String(Pixels::round(value)), static_cast<float>(v)});
        }
        return list;
    };
    if (gainAxis != nullptr)
        gainAxis->setCustomMarkers(markers(gainRange, gainRange.max < 6.0f ? 6 : 12));
    if (levelAxis != nullptr)
        levelAxis->setCustomMarkers(markers(levelRange, levelRange.min <= -90.0f ? 6 : 12));
}

// Everything placed by frequency has to be rebuilt here. An unusable range is accepted, and the
// conversion methods supply fallback positions for it.
void EqualizerCurveEditor::setFrequencyRange(morvane::types::Range<float> const& range)
{
    frequencyRange = range;
    updateGrid();
    updateHandles();
    updateCurves();
    updateShading();
    repaint();
}

void EqualizerCurveEditor::paint(juce::Graphics& g)
{
    // The base class paints first, so the keyboard covers the bottom of the plot.
    CurveEditor::paint(g);
    if (showKeyboard)
        paintKeyboard(g);
}

// Draws piano keys along the plot's own frequency axis, with a small square on the key of the
// active band's note. Keys have equal widths on the logarithmic axis, seven white ones to an
// octave.
void EqualizerCurveEditor::paintKeyboard(juce::Graphics& g)
{
    int const width = getWidth();
    int const height = getHeight();
    double const fmin = frequencyRange.min;
    double const fmax = frequencyRange.max;
    double const a = referenceA;
    double const decades = std::log10(fmax / fmin);
    if (!(fmin > 0.0) || !(a > 0.0) || !std::isfinite(decades) || decades <= 0.0 || width <= 4 || height <= 23)
        return;

    auto const strip = juce::Rectangle<float>(2.0f, float(height - 23), float(width - 4), 22.0f);
    g.setColour(findColour(BaseTheme::curveEditorBackgroundColourId));
    g.fillRect(strip);

    // Gives pixels, with the same mapping mouseDown uses to turn a click into a frequency.
    auto const xOf = [&](double f) { return width * std::log10(f / fmin) / decades; };
    auto const semitonesOf = [&](double f) { return 12.0 * std::log2(f / a); };
    double const low = semitonesOf(fmin);
    double const high = semitonesOf(fmax);
    if (!std::isfinite(low) || !std::isfinite(high) || std::abs(low) > 1200.0 || std::abs(high) > 1200.0)
        return;
    // Octaves here begin at A, with octave 4 starting at the reference. For 20 to 20000 Hz and 440
    // Hz the ends are -54 and 66 semitones, so octaves -1 to 9 are drawn. Keys reaching outside
    // the strip are clipped by keyBox.
    int const firstOctave = (static_cast<int>(std::round(low)) + 37) / 12;
    int const endOctave = (static_cast<int>(std::round(high)) + 59) / 12;

    // The active band's note, as an octave counted from A and a semitone above that A.
    int dotOctave = 0;
    // -1 matches no key: the white table has no such entry, and black keys marked -1 are skipped
    // before the comparison.
    int dotSemitone = -1;
    juce::Colour dotColour;
    if (auto const* band = findBand(activeBand))
    {
        double const n = semitonesOf(band->frequency);
        if (std::isfinite(n) && std::abs(n) <= 1200.0)
        {
            int const k = static_cast<int>(std::round(n));
            // Division rounding down, which plain integer division does not do for negative
            // numbers: k -1 gives octave 3 and semitone 11, k -12 gives octave 3 and semitone 0.
            dotOctave = 4 + (k >= 0 ? k / 12 : -((11 - k) / 12));
            dotSemitone = k - (dotOctave - 4) * 12;
            dotColour = band->colour;
        }
    }

    // Semitones above A of the white keys A B C D E F G, and of the black key after each
    // (-1: none after B and E).
    static constexpr int whiteSemitone[7] = {0, 2, 3, 5, 7, 8, 10};
    static constexpr int blackSemitone[7] = {1, -1, 4, 6, -1, 9, 11};
    double const keyRatio = std::pow(2.0, 1.0 / 7.0);
    auto const keyBox = [&](double fa, double fb, float top, float bottom) {
        auto box = juce::Rectangle<float>::leftTopRightBottom(float(xOf(fa)), top, float(xOf(fb)), bottom);
        // Taking half a pixel off each side leaves a one pixel gap between neighbouring keys.
        return box.reduced(0.5f).getIntersection(strip);
    };
    // White keys of every octave first, so no white key covers the black key that reaches
    // into it from the octave below.
    for (int octave = firstOctave; octave < endOctave; ++octave)
    {
        // Starting half a white key below A centres the A key on its pitch: for 440 Hz it runs
        // from about 418.7 to 462.3 Hz. The other white keys follow at equal steps, so they lie
        // only near their pitches.
        double const start = a * std::pow(2.0, octave - 4) / std::pow(2.0, 1.0 / 14.0);
        for (int key = 0; key < 7; ++key)
        {
            double const fa = start * std::pow(keyRatio, key);
            double const fb = fa * keyRatio;
            g.setColour(juce::Colours::white);
            g.fillRect(keyBox(fa, fb, strip.getY(), strip.getBottom()));
            if (octave == dotOctave && whiteSemitone[key] == dotSemitone)
            {
                double const centre = (xOf(fa) + xOf(fb)) / 2.0;
                g.setColour(dotColour);
                g.fillRect(juce::Rectangle<float>(float(centre) - 2.0f, strip.getBottom() - 6.0f, 4.0f, 4.0f));
            }
        }
    }
    float const blackBottom = strip.getY() + strip.getHeight() / 2.0f;
    for (int octave = firstOctave; octave < endOctave; ++octave)
    {
        double const start = a * std::pow(2.0, octave - 4) / std::pow(2.0, 1.0 / 14.0);
        for (int key = 0; key < 7; ++key)
        {
            if (blackSemitone[key] < 0)
                continue;
            // A black key is half a white key wide and straddles the boundary, from 0.75 of its
            // white key to 0.25 of the next.
            double const ba = start * std::pow(keyRatio, key + 0.75);
            double const bb = ba * std::pow(keyRatio, 0.5);
            g.setColour(juce::Colours::black);
            g.fillRect(keyBox(ba, bb, strip.getY(), blackBottom));
            if (octave == dotOctave && blackSemitone[key] == dotSemitone)
            {
                double const centre = (xOf(ba) + xOf(bb)) / 2.0;
                g.setColour(dotColour);
                g.fillRect(juce::Rectangle<float>(float(centre) - 2.0f, blackBottom - 6.0f, 4.0f, 4.0f));
            }
        }
    }
}

void EqualizerCurveEditor::resized()
{
    // The width is 0 until the component is laid out, and an offset of 0 avoids dividing by it.
    handleOffset = getWidth() > 0 ? 9.0f / static_cast<float>(getWidth()) : 0.0f;
    // The extra handles keep their pixel distance and the curves their one point per column.
    updateHandles();
    updateCurves();
}

void EqualizerCurveEditor::colourChanged()
{
    // Handles need no rebuild here, since their colours come from the band definitions.
    updateCurves();
}
