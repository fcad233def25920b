/*
 * Draws a scale beside a plot and lets the user drag its range. Setters and resizing store state
 * and call rebuildMarkers, which fills shownMarkers according to the marker mode; paint and the
 * position getter only read that list. A drag records the range ends in mapped space at the press,
 * works out each new range from them, and goes back through the inverse mapping. Only dragging
 * reports a range change to listeners; setRange does not.
 */
#include "ui/Axis.h"

#include "core/editing/NumberText.h"
#include "ui/BaseTheme.h"
#include "ui/IdentityValueMapping.h"

#include <algorithm>
#include <cmath>

namespace
{
// Bounds on the loops: a mapping or range that never lets a step reach the spacing, or a value
// that no longer grows by a step in double precision, ends the rebuild instead of hanging it.
constexpr int maxStepSearches = 4096;
constexpr int maxMarkerSteps = 10000;
// Decibel labels stop here; a larger amplitude would only make the loop long.
constexpr float maxDecibels = 2000.0f;
// The comparisons are strict, so an edge is grabbed from up to 7 pixels away on either side.
constexpr int dragEdgeTolerance = 8;

bool isUsableStep(double step) noexcept
{
    // NaN fails the first test, and zero is refused because callers divide by the step.
    return std::isfinite(step) && step > 0.0;
}

// Truncates a pixel coordinate without turning a non-finite or huge value into an int.
int toPixel(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -1.0e6, 1.0e6));
}

juce::String fixedText(double value, int decimals)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    return juce::String(morvane::editing::number_text::formatFixed(value, decimals));
}

juce::String minusInfinityText()
{
    return juce::String::fromUTF8("-\xe2\x88\x9e");
}

// The automatic markers' arithmetic over one mapped range.
class MarkerScale
{
public:
    // Keeps a reference to the mapping, so the mapping must outlive this object. The span must be
    // finite and not zero, which the caller checks first, because norm divides by it.
    MarkerScale(morvane::BaseValueMapping const& mapping, double mappedMinimum, double mappedSpan)
        : map(mapping), low(mappedMinimum), span(mappedSpan)
    {}

    // Gives 0 at the range minimum and 1 at the maximum; values outside the range fall below 0 or
    // above 1.
    double norm(double v) const { return (map.forward(v) - low) / span; }

    // The smallest step of 1, 2 or 5 times a power of ten whose markers near v lie at least
    // spacing apart (as a fraction of the axis).
    double findStep(double v, double spacing) const
    {
        // The local slope gives a starting power of ten, chosen small so that the loop only has to
        // grow it. For an identity mapping over 0 to 100 the slope is 0.00001, so the start is
        // 10^(2 - 2) = 1. A flat mapping makes the step infinite, which callers reject with
        // isUsableStep.
        const double slope = std::abs(norm(v + 0.001) - norm(v));
        double step = std::pow(10.0, std::rint(std::log10(0.001 / slope)) - 2.0);
        // Multiplying by these in turn walks 1, 2, 5, 10, 20, 50 and so on. In the 0 to 100 case
        // with spacing 0.1, the distances 0.01, 0.02 and 0.05 are too small and the search stops
        // at step 10.
        static constexpr double factors[] = {2.0, 2.5, 2.0};
        for (int i = 0; i < maxStepSearches; ++i)
        {
            const double distance = std::abs(norm(v + step) - norm(v));
            if (!(distance < spacing)) // also ends on NaN
                break;
            step *= factors[i % 3];
        }
        return step;
    }

    static juce::String label(double v, double step)
    {
        // The step decides the decimals: 0.5 gives one and 0.02 gives two, while a step of 1 or
        // more gives whole numbers. The cap at 60 bounds the text for extremely small steps.
        const double digits = std::floor(std::log10(step));
        if (digits < 0.0)
            return fixedText(v, static_cast<int>(std::min(-digits, 60.0)));
        return fixedText(std::round(v), 0);
    }

private:
    morvane::BaseValueMapping const& map;
    double low;
    double span;
};
} // namespace

Axis::Axis() = default;

void Axis::setOrientation(int newOrientation)
{
    // Orientation decides whether width or height is the axis length and how much room a label
    // needs, so the markers have to be worked out again.
    orientation = newOrientation;
    rebuildMarkers();
    repaint();
}

void Axis::setRange(double newMinimum, double newMaximum)
{
    // The range is taken as given; the drag limits and the minimum span apply to dragging only.
    minimum = newMinimum;
    maximum = newMaximum;
    rebuildMarkers();
    repaint();
}

void Axis::setTitle(juce::String const& newTitle)
{
    title = newTitle;
    repaint();
}

void Axis::setValueMapping(std::shared_ptr<morvane::BaseValueMapping> newMapping)
{
    // The mapping is shared, and changing its settings from outside does not rebuild the markers;
    // set it again for that.
    valueMapping = std::move(newMapping);
    rebuildMarkers();
    repaint();
}

void Axis::setCustomMarkers(std::list<Marker> const& markers)
{
    // The mode must be set before the rebuild, which would otherwise fill the markers by the old
    // mode.
    markerMode = customMarkers;
    customMarkerList = markers;
    rebuildMarkers();
    repaint();
}

void Axis::setMarkerMode(int newMode)
{
    markerMode = newMode;
    rebuildMarkers();
    repaint();
}

void Axis::setDragEnabled(bool enabled)
{
    // Switching off in the middle of a drag also ends it, so switching on again does not resume it
    // without a new press.
    dragEnabled = enabled;
    if (!enabled)
        dragMode = noDrag;
}

void Axis::setDragLimits(double minimumLimit, double maximumLimit)
{
    // Limits are kept as values and mapped on each drag, so they stay right when the mapping is
    // replaced. The current range is not moved into them here.
    limitMinimum = minimumLimit;
    limitMaximum = maximumLimit;
}

void Axis::setMinimumSpan(double span)
{
    minimumSpan = span;
}

void Axis::addListener(Listener* listener)
{
    listeners.add(listener);
}

void Axis::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

std::vector<float> Axis::getCurrentMarkerPositions() const
{
    std::vector<float> positions;
    positions.reserve(shownMarkers.size());
    for (auto const& marker : shownMarkers)
        positions.push_back(marker.position);
    return positions;
}

void Axis::resized()
{
    // Marker spacing is a fraction of the axis length, so a new size can show more or fewer
    // markers.
    rebuildMarkers();
}

void Axis::rebuildMarkers()
{
    switch (markerMode)
    {
        case automaticMarkers:
            prepareAutomaticMarkers();
            break;
        case decibelMarkers:
            prepareDecibelMarkers();
            break;
        case customMarkers:
            prepareCustomMarkers();
            break;
        default:
            // An unknown mode leaves the markers of the previous mode in place.
            break;
    }
}

void Axis::prepareAutomaticMarkers()
{
    // Clearing comes before the checks so that an early return leaves an empty axis and not
    // markers of an old range.
    shownMarkers.clear();
    if (getWidth() <= 0 || getHeight() <= 0 || maximum - minimum == 0.0)
        return;
    // The identity mapping created here is stored, so getValueMapping returns it from now on.
    if (valueMapping == nullptr)
        valueMapping = std::make_shared<morvane::IdentityValueMapping>();

    // A logarithmic axis from 0 (or below) has no finite end to measure from.
    const double mappedMinimum = valueMapping->forward(minimum);
    const double mappedSpan = valueMapping->forward(maximum) - mappedMinimum;
    if (!std::isfinite(mappedMinimum) || !std::isfinite(mappedSpan) || mappedSpan == 0.0)
        return;
    const MarkerScale scale(*valueMapping, mappedMinimum, mappedSpan);

    // The step depends on the label width and the label width on the step. A trial step for a
    // tenth of the axis breaks the circle: over 0 to 100 it is 10, so the labels measured are "0"
    // and "100".
    const double sizingStep = scale.findStep(minimum, 0.1);
    if (!isUsableStep(sizingStep))
        return;
    const float labelSize = isHorizontal()
                                ? 2.5f * std::max(font.getStringWidthFloat(MarkerScale::label(minimum, sizingStep)),
                                                  font.getStringWidthFloat(MarkerScale::label(maximum, sizingStep)))
                                : 2.0f * labelHeight;
    // On a vertical axis 240 pixels high this is 2 * 12 / 240 = 0.1.
    const double spacing = labelSize / static_cast<double>(axisLength());

    double step = scale.findStep(minimum, spacing);
    if (!isUsableStep(step))
        return;
    // Truncation goes towards zero. A minimum of 3 with step 10 starts at 0, which the position
    // test in the loop drops, while -15 starts at -10, already inside the range.
    double v = std::trunc(minimum / step) * step;
    // Rounding the minimum down to a step may leave the mapping's domain (0 on a log axis).
    if (!std::isfinite(scale.norm(v)))
        v = minimum;

    for (int i = 0; i < maxMarkerSteps && v <= maximum; ++i)
    {
        const auto n = static_cast<float>(scale.norm(v));
        if (n >= 0.0f && n <= 1.0f)
            shownMarkers.push_back({MarkerScale::label(v, step), n});

        // The step is searched again at every marker, because on a non-linear mapping the same
        // step covers a different distance further along.
        const double nextStep = scale.findStep(v, spacing);
        if (!isUsableStep(nextStep))
            break;
        // Goes to the next multiple of the new step, so labels stay round when the step changes.
        // From 40 with old step 20 and new step 50 this gives 50. That is closer than 0.95 * 20,
        // so the check below moves on to 100. The factor below 1 keeps rounding errors from
        // skipping a marker when the step is unchanged.
        double next = (std::trunc(v / nextStep) + 1.0) * nextStep;
        if (next < v + 0.95 * step)
            next += nextStep;
        if (!(next > v)) // the step vanished against v in double precision
            break;
        v = next;
        step = nextStep;
    }
}

// Treats the range as linear amplitude and labels it in decibels. Positions are linear in
// amplitude, so the value mapping plays no part here.
void Axis::prepareDecibelMarkers()
{
    shownMarkers.clear();
    const double range = maximum - minimum;
    if (getWidth() <= 0 || getHeight() <= 0 || range == 0.0 || !std::isfinite(range))
        return;

    // "-0.0" stands in as a typical label for the width, since the real labels are not known yet.
    const double spacing =
        isHorizontal() ? 2.5 * font.getStringWidthFloat("-0.0") / getWidth() : 2.0 * labelHeight / getHeight();
    // Single-precision decibels of a magnitude; infinite for 0 (or a value beyond float range).
    const auto decibels = [](double value) { return 20.0f * std::log10(static_cast<float>(std::abs(value))); };

    // At amplitude 0 the decibel value is minus infinity, so a range that touches or crosses 0
    // gets that marker first and is then filled outwards on both sides. Other ranges use the
    // stepping further down.
    if (minimum == 0.0 || maximum == 0.0 || (minimum < 0.0) != (maximum < 0.0))
    {
        const double zeroPosition = (0.0 - minimum) / range;
        shownMarkers.push_back({minusInfinityText(), static_cast<float>(zeroPosition)});

        // Tries each whole decibel from -96 upwards and keeps those further than the spacing from
        // the last one kept. For -1 to 1 with spacing 0.1, zero lies at 0.5 and the upper side
        // shows -13, -7, -3 and 0.
        const auto addSide = [&](double sign, float topDecibels) {
            // If this end of the range is 0, its decibels are minus infinity and become -96; that
            // single candidate lies outside the range, so the side adds nothing.
            topDecibels = std::max(-96.0f, std::rint(topDecibels));
            if (!(topDecibels < maxDecibels)) // also catches +inf and NaN
                topDecibels = maxDecibels;
            const int top = static_cast<int>(topDecibels);
            double last = zeroPosition;
            for (int u = -96; u <= top; ++u)
            {
                const double p = (sign * std::pow(10.0, u / 20.0) - minimum) / range;
                if (p >= 0.0 && p <= 1.0 && std::abs(p - last) > spacing)
                {
                    shownMarkers.push_back({juce::String(u), static_cast<float>(p)});
                    last = p;
                }
            }
        };
        addSide(-1.0, decibels(minimum));
        addSide(1.0, decibels(maximum));
        return;
    }

    // Both ends have the same sign here. On a negative range the magnitude shrinks towards the
    // maximum, so the sign also turns the direction of the walk: -1 to -0.1 runs from 0 down
    // towards -20 dB.
    const double sign = minimum > 0.0 ? 1.0 : -1.0;
    const double decibelMinimum = decibels(minimum);
    const double decibelMaximum = decibels(maximum);
    if (!std::isfinite(decibelMinimum) || !std::isfinite(decibelMaximum))
        return;
    // The step is a power of ten well below the spacing, and the distance test in the loop does
    // the thinning. For amplitudes 0.1 to 1 with spacing 0.1, 20 dB * 0.1 = 2, and rint(0.30 - 1)
    // = -1 gives steps of 0.1 dB with one decimal. Two ends with equal decibels give step 0 and no
    // markers.
    const double step =
        std::pow(10.0, std::rint(std::log10(std::abs(decibelMaximum - decibelMinimum) * spacing) - 1.0));
    if (!isUsableStep(step))
        return;
    const double stepDigits = -std::floor(std::log10(step));
    const int decimals = stepDigits > 0.0 ? static_cast<int>(std::min(stepDigits, 60.0)) : 0;

    double v = std::trunc(decibelMinimum / step) * step;
    // Starting a full axis length before the minimum lets a marker at position 0 pass the distance
    // test when the spacing is below 1.
    double last = -1.0;
    for (int i = 0; i < maxMarkerSteps && sign * v < sign * decibelMaximum; ++i)
    {
        const double p = (sign * std::pow(10.0, v / 20.0) - minimum) / range;
        if (p >= 0.0 && p <= 1.0 && std::abs(p - last) > spacing)
        {
            shownMarkers.push_back({fixedText(v, decimals), static_cast<float>(p)});
            last = p;
        }
        const double next = v + sign * step;
        if (next == v)
            break;
        v = next;
    }
}

// Thins the owner's list in its given order. Each marker is compared only with the last one kept,
// so the list should run along the axis. Positions are not checked against 0 to 1.
void Axis::prepareCustomMarkers()
{
    shownMarkers.clear();
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    float labelSize = 2.0f * labelHeight;
    if (isHorizontal())
    {
        float widest = 0.0f;
        for (auto const& marker : customMarkerList)
            widest = std::max(widest, font.getStringWidthFloat(marker.label));
        // If all labels are empty the spacing is 0, and only a marker at exactly the position of
        // the last one kept is dropped.
        labelSize = 2.5f * widest;
    }
    const double spacing = labelSize / static_cast<double>(axisLength());

    bool first = true;
    double last = -1.0;
    for (auto const& marker : customMarkerList)
    {
        // A NaN position would make every later distance test false if it became the last one
        // kept.
        if (!std::isfinite(marker.position))
            continue;
        if (first || std::abs(marker.position - last) > spacing)
        {
            shownMarkers.push_back(marker);
            last = marker.position;
            first = false;
        }
    }
}

void Axis::paint(juce::Graphics& g)
{
    // An empty or reversed range, or one with NaN, draws nothing at all, not even the title.
    // Written as a negation so that NaN is caught too.
    if (!(maximum - minimum > 0.0))
        return;

    const int width = getWidth();
    const int height = getHeight();
    const auto lineColour = findColour(BaseTheme::axisLineColourId);
    const auto textColour = findColour(BaseTheme::axisTextColourId);
    g.setFont(font);

    for (auto const& marker : shownMarkers)
    {
        const double q = marker.position;
        // The margins leave room for half a label beyond each end. The vertical case is flipped
        // because y grows downwards: with height 234 and margin 17, position 0.25 lands at 234 -
        // 50 - 17 = 167.
        const double p =
            isHorizontal() ? q * (width - 2 * margin) + margin : height - q * (height - 2 * margin) - margin;
        const float w = font.getStringWidthFloat(marker.label);
        const auto fp = static_cast<float>(p);

        juce::Line<float> tick;
        double boxX = 0.0, boxY = 0.0;
        // Ticks start at the edge that faces the plot, for example the right edge of a left axis,
        // and the label sits on the tick's outer side.
        switch (orientation)
        {
            case left:
                tick = {float(width), fp, width - tickLength, fp};
                boxX = width - tickLength - w - gap;
                boxY = p - labelHeight / 2.0;
                break;
            case above:
                tick = {fp, float(height), fp, height - tickLength};
                boxX = p - w / 2.0;
                boxY = height - tickLength - std::trunc(labelHeight);
                break;
            case right:
                tick = {tickLength, fp, 0.0f, fp};
                boxX = tickLength + gap;
                boxY = p - labelHeight / 2.0;
                break;
            case below:
                tick = {fp, 0.0f, fp, tickLength};
                boxX = p - w / 2.0;
                boxY = tickLength;
                break;
            default:
                // An unknown orientation skips the marker; the title switch below draws nothing
                // for it either.
                continue;
        }
        g.setColour(lineColour);
        g.drawLine(tick, 0.5f);
        g.setColour(textColour);
        g.drawText(marker.label, toPixel(boxX), toPixel(boxY), toPixel(w), toPixel(labelHeight),
                   juce::Justification::centredLeft, false);
    }

    if (title.isEmpty())
        return;
    g.setColour(textColour);
    const auto centred = juce::Justification::horizontallyCentred;
    switch (orientation)
    {
        case left:
        case right:
        {
            // Restores the graphics state at the end of this block, so the rotation affects the
            // title alone.
            juce::Graphics::ScopedSaveState state(g);
            g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi));
            const double baseline = orientation == left ? labelHeight : width - labelHeight;
            // After the quarter turn anticlockwise, text x runs up the component and text y runs
            // to the right. The negative x therefore lands at half the height, and the baseline is
            // a distance from the left edge.
            g.drawSingleLineText(title, -(height / 2), toPixel(baseline), centred);
            break;
        }
        case above:
            g.drawSingleLineText(title, width / 2, toPixel(labelHeight * 1.6), centred);
            break;
        case below:
            g.drawSingleLineText(title, width / 2, toPixel(height - labelHeight), centred);
            break;
        default:
            break;
    }
}

bool Axis::hitTest(int, int)
{
    return dragEnabled;
}

int Axis::getDragMode(juce::Point<int> point) const
{
    const int width = getWidth();
    const int height = getHeight();
    // This is the stretch that the markers occupy, without the margins; the lower bound of 0
    // covers components narrower than both margins.
    const auto plot = isHorizontal() ? juce::Rectangle<int>(margin, 0, std::max(0, width - 2 * margin), height)
                                     : juce::Rectangle<int>(0, margin, width, std::max(0, height - 2 * margin));
    if (!plot.expanded(dragEdgeTolerance).contains(point))
        return noDrag;
    if (isHorizontal())
    {
        // With width 234 the stretch runs from 17 to 217, so x from 10 to 24 grabs the start and
        // 210 to 224 the end. The start is tested first and wins when a tiny axis makes both
        // match.
        if (std::abs(point.x - plot.getX()) < dragEdgeTolerance)
            return startEdgeDrag;
        if (std::abs(point.x - plot.getRight()) < dragEdgeTolerance)
            return endEdgeDrag;
        return panDrag;
    }
    // The minimum sits at the bottom of a vertical axis, so its edge is the lower one.
    if (std::abs(point.y - plot.getBottom()) < dragEdgeTolerance)
        return startEdgeDrag;
    if (std::abs(point.y - plot.getY()) < dragEdgeTolerance)
        return endEdgeDrag;
    return panDrag;
}

void Axis::mouseDown(juce::MouseEvent const& e)
{
    if (!dragEnabled)
        return;
    if (valueMapping == nullptr)
        valueMapping = std::make_shared<morvane::IdentityValueMapping>();
    // Each drag event starts again from these mapped ends, so rounding does not build up and
    // moving back to the press point restores the range unless a limit interferes.
    pressMinimum = valueMapping->forward(minimum);
    pressMaximum = valueMapping->forward(maximum);
    // A press outside the sensitive area gives noDrag, and mouseDrag then ignores the whole
    // gesture.
    dragMode = getDragMode(e.getPosition());
}

void Axis::mouseDrag(juce::MouseEvent const& e)
{
    if (!dragEnabled || dragMode == noDrag || valueMapping == nullptr)
        return;
    const double span = pressMaximum - pressMinimum;
    const int usableLength = axisLength() - 2 * margin;
    if (!std::isfinite(span) || usableLength <= 0)
        return;
    const int pixels = isHorizontal() ? e.getDistanceFromDragStartX() : e.getDistanceFromDragStartY();
    // Turns pixels into mapped units. On a horizontal identity axis over 0 to 100 with 200 usable
    // pixels, 20 pixels give 10.
    const double d = span * pixels / usableLength;

    double lo = pressMinimum, hi = pressMaximum;
    switch (dragMode)
    {
        case panDrag:
            lo = pressMinimum + d;
            hi = pressMaximum + d;
            break;
        case endEdgeDrag:
            // The moving end stops at the minimum span from the fixed end, so the range can
            // neither collapse nor turn over.
            hi = std::max(pressMaximum + d, pressMinimum + minimumSpan);
            break;
        case startEdgeDrag:
            lo = std::min(pressMinimum + d, pressMaximum - minimumSpan);
            break;
        default:
            break;
    }

    // Clamped into the limits with the width kept, once the owner has set limits.
    const double a = valueMapping->forward(limitMinimum);
    const double b = valueMapping->forward(limitMaximum);
    // The initial limits are both 0 and fail a < b, which is what leaves drags unclamped. A limit
    // the mapping cannot turn into a finite number switches clamping off as well.
    if (std::isfinite(a) && std::isfinite(b) && a < b)
    {
        // With limits 0 to 100, a pan to 60..110 becomes 50..100. An edge drag is treated alike,
        // so 30..110 becomes 20..100 and the other end moves too. A range wider than the limits is
        // cut to them.
        const double w = hi - lo;
        if (hi > b)
        {
            lo = std::max(a, b - w);
            hi = b;
        }
        else if (lo < a)
        {
            lo = a;
            hi = std::min(b, a + w);
        }
    }

    const double newMinimum = valueMapping->inverse(lo);
    const double newMaximum = valueMapping->inverse(hi);
    // If the inverse overflows or is undefined, the previous range stays and nobody is notified.
    if (!std::isfinite(newMinimum) || !std::isfinite(newMaximum))
        return;
    minimum = newMinimum;
    maximum = newMaximum;
    rebuildMarkers();
    repaint();
    // Called last, so a listener that reads the marker positions for its grid lines gets those of
    // the new range. It is also called when clamping left the range unchanged.
    listeners.call([this](Listener& listener) { listener.axisRangeChanged({minimum, maximum}); });
}

void Axis::mouseUp(juce::MouseEvent const&)
{
    dragMode = noDrag;
}

void Axis::mouseDoubleClick(juce::MouseEvent const&)
{
    // Because hitTest refuses the mouse while dragging is disabled, mouse double clicks arrive
    // only on a draggable axis.
    listeners.call([](Listener& listener) { listener.axisDoubleClicked(); });
}

juce::MouseCursor Axis::getMouseCursor()
{
    if (!dragEnabled)
        return juce::Component::getMouseCursor();
    // During a drag the mode from the press is kept, so the cursor does not change when the
    // pointer leaves the area it started in.
    const int mode = dragMode != noDrag ? dragMode : getDragMode(getMouseXYRelative());
    switch (mode)
    {
        case startEdgeDrag:
        case endEdgeDrag:
            return juce::MouseCursor::LeftRightResizeCursor;
        case panDrag:
            return juce::MouseCursor::DraggingHandCursor;
        default:
            return juce::MouseCursor::NormalCursor;
    }
}
