/*
 * Turns normalised curves and handles into a painted plot, and turns mouse gestures into hook and
 * listener calls. A press picks the active handle through getHandleFromPoint; mouseMode then
 * steers mouseDrag, mouseUp and paint until release or exit returns it to idle. Handles are passed
 * to callbacks as copies and, on press and drag, written back afterwards only if the id still
 * exists. toPixels and fromPixels are the shared link between plot units and pixels. Curves sit
 * behind curveLock because other threads may replace them, while the handles have no lock and
 * belong to the message thread.
 */
#include "ui/CurveEditor.h"

#include "ui/BaseTheme.h"
#include "ui/Pixels.h"

#include <cmath>

namespace
{

// Plot coordinates outside -2 .. 2 are drawn at the clamped place; NaN (no place at all) goes
// below the plot with minus infinity.
float clampPlot(float v) noexcept
{
    // std::clamp would hand a NaN straight back, since comparisons with it are false, so it has to
    // be caught first.
    if (std::isnan(v))
        return -2.0f;
    return std::clamp(v, -2.0f, 2.0f);
}

// Pixel to plot along one axis; an axis with no pixels to map (tiny components) maps to 0.
float unitFromPixel(float offset, float span) noexcept
{
    // Written as a negated test so that a NaN span also ends here, along with zero and negative
    // ones, before the division.
    if (!(span > 0.0f))
        return 0.0f;
    float const v = offset / span;
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// The hit test works from this form of a handle's centre and the rubber band from rounded(), so
// the two can disagree by a pixel for a centre such as 10.6.
juce::Point<int> truncated(juce::Point<float> p) noexcept
{
    return {Pixels::truncate(p.x), Pixels::truncate(p.y)};
}

juce::Point<int> rounded(juce::Point<float> p) noexcept
{
    return {Pixels::round(p.x), Pixels::round(p.y)};
}

} // namespace

juce::Path CurveEditor::Handle::getPath() const
{
    juce::Path path;
    switch (shape)
    {
        case circle:
        {
            // Four cubic segments, one per quarter. The control points lie 0.275 along the
            // tangents, which is 0.55 of the radius and gives a close approximation to a circle.
            constexpr float r = 0.5f;
            constexpr float k = 0.275f;
            path.startNewSubPath(0.0f, -r);
            path.cubicTo(k, -r, r, -k, r, 0.0f);
            path.cubicTo(r, k, k, r, 0.0f, r);
            path.cubicTo(-k, r, -r, k, -r, 0.0f);
            path.cubicTo(-r, -k, -k, -r, 0.0f, -r);
            path.closeSubPath();
            break;
        }
        case square:
            path.addRectangle(-0.5f, -0.5f, 1.0f, 1.0f);
            break;
        case triangle:
            // Unturned, the tip points down because y grows downwards; the default rotation of 2
            // turns it up. The T below likewise has its stem down until it is turned.
            path.addTriangle(-0.5f, -0.25f, 0.0f, 0.25f, 0.5f, -0.25f);
            break;
        case tBar:
            path.startNewSubPath(-0.5f, -0.25f);
            path.lineTo(0.5f, -0.25f);
            path.lineTo(0.5f, -0.05f);
            path.lineTo(0.1f, -0.05f);
            path.lineTo(0.1f, 0.25f);
            path.lineTo(-0.1f, 0.25f);
            path.lineTo(-0.1f, -0.05f);
            path.lineTo(-0.5f, -0.05f);
            path.closeSubPath();
            break;
        default:
            return path;
    }
    // The shapes are centred on (0, 0), so turning about the origin keeps the handle's centre in
    // place. Rotation 5 gives the same result as 1, and a negative value turns the other way.
    path.applyTransform(
        juce::AffineTransform::rotation(static_cast<float>(rotation % 4) * juce::MathConstants<float>::halfPi));
    return path;
}

CurveEditor::CurveEditor()
{
    setSize(320, 200);
}

CurveEditor::~CurveEditor()
{
    // removeCurve may have posted a repaint from another thread; it must not be delivered to a
    // component that is being destroyed.
    cancelPendingUpdate();
}

void CurveEditor::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.add(listener);
}

void CurveEditor::removeListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.remove(listener);
}

void CurveEditor::setCurve(int id, Curve const& curve)
{
    // The copy into the map is made under the lock, so paint's snapshot holds either the whole old
    // curve or the whole new one.
    juce::ScopedLock const lock(curveLock);
    curves.set(id, curve);
}

void CurveEditor::removeCurve(int id)
{
    {
        // The inner block releases the lock before the repaint is requested, so curveLock is held
        // only for the map access.
        juce::ScopedLock const lock(curveLock);
        if (!curves.contains(id))
            return;
        curves.remove(id);
    }
    repaintFromAnyThread();
}

bool CurveEditor::hasCurve(int id) const
{
    juce::ScopedLock const lock(curveLock);
    return curves.contains(id);
}

Curve CurveEditor::getCurve(int id) const
{
    // Returned by value, because a reference into the map could be invalidated by another thread
    // once the lock is released.
    juce::ScopedLock const lock(curveLock);
    return curves.contains(id) ? curves[id] : Curve{};
}

std::vector<int> CurveEditor::getCurveIds() const
{
    juce::ScopedLock const lock(curveLock);
    std::vector<int> ids;
    for (juce::HashMap<int, Curve>::Iterator i(curves); i.next();)
        ids.push_back(i.getKey());
    return ids;
}

void CurveEditor::repaintFromAnyThread()
{
    // Component::repaint belongs to the message thread. Elsewhere the request is posted, and
    // several requests made before delivery merge into one handleAsyncUpdate.
    if (juce::MessageManager::existsAndIsCurrentThread())
        repaint();
    else
        triggerAsyncUpdate();
}

void CurveEditor::handleAsyncUpdate()
{
    repaint();
}

CurveEditor::Handle& CurveEditor::getHandle(int id)
{
    return handles.getReference(id);
}

CurveEditor::Handle const* CurveEditor::findHandle(int id) const
{
    // The framework's map has no const lookup by reference; nothing is inserted here.
    return handles.contains(id) ? &const_cast<juce::HashMap<int, Handle>&>(handles).getReference(id) : nullptr;
}

void CurveEditor::removeHandle(int id)
{
    handles.remove(id);
}

std::vector<int> CurveEditor::getHandleIds() const
{
    // A list of ids lets callers walk the handles while callbacks add or remove some, which a live
    // map iterator would not survive.
    std::vector<int> ids;
    for (juce::HashMap<int, Handle>::Iterator i(handles); i.next();)
        ids.push_back(i.getKey());
    return ids;
}

void CurveEditor::unSelectHandles()
{
    for (int id : getHandleIds())
        handles.getReference(id).selected = false;
}

// With width 320 and no margin, x 0 lands on pixel 1 and x 1 on pixel 320. The y axis is flipped,
// so y 1 is at the top. fromPixels undoes exactly this formula inside the plot, so the two must
// change together.
juce::Point<float> CurveEditor::toPixels(juce::Point<float> p) const noexcept
{
    auto const w = static_cast<float>(getWidth());
    auto const h = static_cast<float>(getHeight());
    return {clampPlot(p.x) * ((w - 1.0f) - 2.0f * marginX) + 1.0f + marginX,
            (1.0f - clampPlot(p.y)) * ((h - 1.0f) - 2.0f * marginY) + 1.0f + marginY};
}

juce::Point<float> CurveEditor::fromPixels(juce::Point<float> p) const noexcept
{
    auto const w = static_cast<float>(getWidth());
    auto const h = static_cast<float>(getHeight());
    float const spanX = (w - 1.0f) - 2.0f * marginX;
    float const spanY = (h - 1.0f) - 2.0f * marginY;
    // The span is tested here as well because unitFromPixel's 0 would otherwise be flipped to 1 on
    // a component too low to map.
    float const y = spanY > 0.0f ? 1.0f - unitFromPixel((p.y - 1.0f) - marginY, spanY) : 0.0f;
    return {unitFromPixel((p.x - 1.0f) - marginX, spanX), y};
}

int CurveEditor::getHandleFromPoint(juce::Point<int> const& p) const
{
    int best = -1;
    int bestDistance = 0;
    for (juce::HashMap<int, Handle>::Iterator i(handles); i.next();)
    {
        auto const& handle = i.getValue();
        auto const c = truncated(toPixels(handle.position));
        int const s = Pixels::truncate(handle.size);
        // The box is half-open and reaches a full size to each side, twice the drawn extent. A
        // handle of size 8 centred at x 100 is hit from 92 to 107 but not at 108, and size 0 gives
        // an empty box.
        if (p.x < c.x - s || p.x >= c.x + s || p.y < c.y - s || p.y >= c.y + s)
            continue;
        // Distances are compared as whole pixels, so offsets of (1, 0) and (1, 1) both count as 1.
        // The strict comparison below then keeps the handle met first.
        int const distance = Pixels::truncate(std::hypot(double(p.x - c.x), double(p.y - c.y)));
        if (best < 0 || distance < bestDistance)
        {
            best = i.getKey();
            bestDistance = distance;
        }
    }
    return best;
}

void CurveEditor::setHorizontalGridLines(std::vector<float> lines)
{
    horizontalGridLines = std::move(lines);
}

void CurveEditor::setVerticalGridLines(std::vector<float> lines)
{
    verticalGridLines = std::move(lines);
}

// The subclass hook runs before the listeners. Callers set activeHandle first, so getActiveHandle
// already gives the new id inside the callbacks.
void CurveEditor::announceFocus(int id)
{
    handleFocusChanged(id);
    callListeners([this, id](Listener& l) { l.handleFocusChanged(this, id); });
}

void CurveEditor::mouseDown(juce::MouseEvent const& e)
{
    auto const p = e.getPosition();
    int const hit = getHandleFromPoint(p);
    // A press on the handle that is already active announces no focus change, since activeHandle
    // outlives the release of the button.
    if (hit != activeHandle)
    {
        activeHandle = hit;
        // Pressing an unselected handle without shift or ctrl starts a new selection. Pressing one
        // that is already selected leaves the group as it is.
        if (auto const* handle = findHandle(hit); handle != nullptr && handle->selectable && !handle->selected &&
                                                  !e.mods.isShiftDown() && !e.mods.isCtrlDown() && multiSelect)
            unSelectHandles();
        announceFocus(hit);
    }

    // Negative means no active handle throughout the class, so handle ids must be 0 or greater to
    // take part in gestures.
    if (activeHandle >= 0)
    {
        int const id = activeHandle;
        mouseMode = pressed;
        // Both callbacks get this same copy, so a change made in handleDragStarted is seen by
        // handlePositionChanged and stored with it. Listeners should change the handle they are
        // given: edits made directly to the stored one are overwritten by the set below.
        Handle copy = handles.contains(id) ? handles[id] : Handle{};
        copy.selected = copy.selectable && multiSelect;
        callListeners([&](Listener& l) { l.handleDragStarted(this, id, copy); });
        callListeners([&](Listener& l) { l.handlePositionChanged(this, id, copy); });
        // A listener that removed the handle meanwhile does not get it back.
        if (handles.contains(id))
            handles.set(id, copy);
        setMouseCursor(juce::MouseCursor::NormalCursor);
        showCrosshair = false;
        showCursorText = false;
        repaint();
        return;
    }

    // Without multiSelect a background press starts no mode; mouseUp still reports it as a
    // background click.
    if (!multiSelect)
        return;
    mouseMode = rubberBand;
    activeHandle = -1;
    announceFocus(-1);
    unSelectHandles();
    rubberBandStart = p;
    rubberBandArea = {p.x, p.y, 0, 0};
    setMouseCursor(juce::MouseCursor::NormalCursor);
    showCrosshair = false;
    showCursorText = false;
    repaint();
}

void CurveEditor::mouseDrag(juce::MouseEvent const& e)
{
    if (activeHandle >= 0 && mouseMode == pressed)
    {
        // Keeps a slightly shaky click from moving the handle: a distance of 3.4 pixels rounds to
        // 3 and stays a press, 3.6 rounds to 4 and starts the drag. The event that crosses the
        // threshold only switches the mode; the next one moves the handle.
        if (juce::roundToInt(e.mouseDownPosition.getDistanceFrom(e.position)) > 3)
            mouseMode = dragging;
        return;
    }
    if (activeHandle >= 0 && mouseMode == dragging)
    {
        int const id = activeHandle;
        Handle copy = handles.contains(id) ? handles[id] : Handle{};
        // The handle's centre goes to the pointer itself, with no grab offset kept, and fromPixels
        // holds it within 0 .. 1. Only the active handle is moved here, even when others are
        // selected.
        auto const q = fromPixels(e.getPosition().toFloat());
        bool const alt = e.mods.isAltDown();
        bool const shift = e.mods.isShiftDown();
        // Alt alone locks x and lets y follow; alt with shift locks y and lets x follow.
        if (alt && !shift)
            copy.position.y = q.y;
        else if (alt && shift)
            copy.position.x = q.x;
        else
            copy.position = q;
        // The hook sees the new position before the listeners do, so a subclass can limit it
        // first. The listeners may change it again, and the final copy is what gets stored.
        handlePositionChanged(id, copy);
        callListeners([&](Listener& l) { l.handlePositionChanged(this, id, copy); });
        if (handles.contains(id))
            handles.set(id, copy);
        repaint();
        return;
    }
    if (mouseMode == rubberBand)
    {
        auto const p = e.getPosition();
        // Minimum and absolute difference keep the rectangle valid whichever way the mouse goes:
        // from (100, 50) to (60, 80) it is x 60, y 50, width 40, height 30. A centre at x 60 is
        // inside and one at x 100 is not.
        rubberBandArea = {std::min(p.x, rubberBandStart.x), std::min(p.y, rubberBandStart.y),
                          std::abs(p.x - rubberBandStart.x), std::abs(p.y - rubberBandStart.y)};
        for (int id : getHandleIds())
        {
            if (!handles.contains(id))
                continue; // removed by a listener during this walk
            auto& handle = handles.getReference(id);
            auto const c = rounded(toPixels(handle.position));
            bool const inside = rubberBandArea.getX() <= c.x && c.x < rubberBandArea.getRight() &&
                                rubberBandArea.getY() <= c.y && c.y < rubberBandArea.getBottom();
            // Recomputed on each drag step, so a handle the band has left is deselected again.
            // This write must come before announceFocus, whose callbacks may remove the handle and
            // leave the reference dangling.
            handle.selected = inside && handle.selectable;
            // The first handle caught becomes the active one, even if it is not selectable. As
            // activeHandle is then set, focus is announced only once per band.
            if (inside && activeHandle < 0)
            {
                activeHandle = id;
                announceFocus(id);
            }
        }
        repaint();
    }
}

void CurveEditor::mouseUp(juce::MouseEvent const& e)
{
    showCursorText = false;
    // The mode is reset only after the callbacks, so a listener can still tell a plain press from
    // a drag with getMouseMode.
    if (activeHandle < 0)
    {
        auto const q = fromPixels(e.getPosition().toFloat());
        auto const mods = e.mods;
        backGroundClick(q, mods);
        callListeners([&](Listener& l) { l.backGroundClick(this, q, mods); });
    }
    else
    {
        int const id = activeHandle;
        // Each listener gets a fresh copy, and changes to it are dropped. This branch also runs
        // after a rubber band that caught a handle, so handleDragEnded can arrive without a
        // handleDragStarted before it.
        callListeners([&](Listener& l) {
            Handle copy = handles.contains(id) ? handles[id] : Handle{};
            l.handleDragEnded(this, id, copy);
        });
        repaint();
    }
    if (mouseMode != idle)
    {
        mouseMode = idle;
        repaint();
    }
}

void CurveEditor::mouseDoubleClick(juce::MouseEvent const& e)
{
    // Further rapid clicks are reported through this same method, so a triple click would
    // otherwise count as a second double click.
    if (e.getNumberOfClicks() > 2)
        return;
    if (activeHandle < 0)
    {
        auto const q = fromPixels(e.getPosition().toFloat());
        backGroundDoubleClick(q);
        callListeners([&](Listener& l) { l.backGroundDoubleClick(this, q); });
        return;
    }
    int const id = activeHandle;
    Handle copy = handles.contains(id) ? handles[id] : Handle{};
    // The hook and the listeners share one copy, so listeners see the hook's changes, but nothing
    // is written back to the map.
    handleDoubleClick(id, copy);
    callListeners([&](Listener& l) { l.handleDoubleClick(this, id, copy); });
}

void CurveEditor::mouseMove(juce::MouseEvent const& e)
{
    if (mouseMode != idle)
    {
        if (showCursorText)
            repaint();
        return;
    }
    int const hit = getHandleFromPoint(e.getPosition());
    if (hit != hoverHandle)
    {
        hoverHandle = hit;
        repaint();
    }
    // Runs on each idle move, so the crosshair follows alt even if no key event arrived. When
    // showing, it does not repaint by itself, hence the repaint that follows.
    updateCrosshairCursor(e.mods.isAltDown(), e.position);
    if (showCursorText)
        repaint();
}

void CurveEditor::mouseEnter(juce::MouseEvent const&) {}

void CurveEditor::mouseExit(juce::MouseEvent const&)
{
    mouseMode = idle;
    // Also hides the crosshair lines, as paint draws them only while the cursor text is shown.
    showCursorText = false;
    repaint();
}

void CurveEditor::modifierKeysChanged(juce::ModifierKeys const& mods)
{
    // During a gesture alt restricts the drag axis in mouseDrag, so it may bring up the crosshair
    // only when idle.
    updateCrosshairCursor(mods.isAltDown() && mouseMode == idle, getMouseXYRelative().toFloat());
}

void CurveEditor::focusGained(FocusChangeType) {}

void CurveEditor::focusLost(FocusChangeType) {}

void CurveEditor::updateCrosshairCursor(bool show, juce::Point<float> const& p)
{
    if (show && crosshairEnabled)
    {
        // JUCE expects a component to be on screen when it takes the keyboard focus.
        if (isShowing())
            grabKeyboardFocus();
        showCrosshair = true;
        showCursorText = true;
        setMouseCursor(juce::MouseCursor::NoCursor);
        cursorTextPosition = p;
        auto const q = fromPixels(p);
        // All listeners write into the same string, so the one called last decides, and the
        // default implementation empties it. The subclass hook is asked only if the string ends up
        // empty.
        callListeners([&](Listener& l) { l.getCursorInfoFromPoint(this, q, cursorText); });
        if (cursorText.isEmpty())
            getCursorInfoFromPoint(fromPixels(cursorTextPosition), cursorText);
        return;
    }
    setMouseCursor(juce::MouseCursor::NormalCursor);
    showCrosshair = false;
    showCursorText = false;
    repaint();
}

void CurveEditor::handleDragStarted(int, Handle&) {}
void CurveEditor::handleDragEnded(int, Handle&) {}
void CurveEditor::handlePositionChanged(int, Handle&) {}
void CurveEditor::handleFocusChanged(int) {}
void CurveEditor::handleDoubleClick(int, Handle&) {}
void CurveEditor::backGroundDoubleClick(juce::Point<float> const&) {}
void CurveEditor::backGroundClick(juce::Point<float> const&, juce::ModifierKeys const&) {}

void CurveEditor::getCursorInfoFromPoint(juce::Point<float> const&, juce::String& text)
{
    text.clear();
}

// paint calls this twice, so that guide lines lie beneath the curves and the shapes above them.
void CurveEditor::paintHandles(juce::Graphics& g, bool drawHandles, bool drawGuides)
{
    auto const w = static_cast<float>(getWidth());
    auto const h = static_cast<float>(getHeight());
    for (juce::HashMap<int, Handle>::Iterator i(handles); i.next();)
    {
        auto const& handle = i.getValue();
        auto const c = toPixels(handle.position);
        if (drawGuides)
        {
            g.setColour(handle.colour);
            if ((handle.flags & guideHorizontal) != 0)
                g.drawLine(0.0f, c.y, w, c.y);
            if ((handle.flags & guideVertical) != 0)
                g.drawLine(c.x, 0.0f, c.x, h);
        }
        if (!drawHandles)
            continue;

        auto colour = handle.colour;
        if (i.getKey() == hoverHandle)
        {
            // Moves each channel a third of the way towards white, for example 128 to 170; alpha
            // is kept.
            auto const lighten = [](juce::uint8 v) {
                return static_cast<juce::uint8>(255.0f - (255.0f - static_cast<float>(v)) * 0.6666667f);
            };
            colour = juce::Colour(lighten(colour.getRed()), lighten(colour.getGreen()), lighten(colour.getBlue()),
                                  colour.getAlpha());
        }
        float const size = std::isfinite(handle.size) ? std::clamp(handle.size, 0.0f, 4096.0f) : 0.0f;
        auto path = handle.getPath();
        // Scaling has to come before the translation, otherwise the centre would be multiplied by
        // the size too.
        path.applyTransform(juce::AffineTransform::scale(size).translated(c.x, c.y));
        if (handle.selected)
        {
            // Stroked before the fill, so an opaque fill covers the inner half and leaves a white
            // rim of about 1.25 pixels.
            g.setColour(juce::Colours::white);
            g.strokePath(path, juce::PathStrokeType(2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
        g.setColour(colour);
        g.fillPath(path);
        if (handle.label.isNotEmpty())
        {
            g.setColour(findColour(BaseTheme::curveEditorHandleTextColourId));
            g.setFont(juce::Font(std::max(size, 1.0f)));
            g.drawText(handle.label, juce::Rectangle<float>(c.x - size / 2.0f, c.y - size / 2.0f, size, size),
                       juce::Justification::centred, false);
        }

        // Places the text for the handle being worked on: below it in the upper half of the plot,
        // above it otherwise. For size 8 that is 24 pixels down or 16 up. It sets members that
        // paint reads after this pass, so the shape pass must come before the text block.
        if (mouseMode != idle && i.getKey() == activeHandle)
        {
            showCursorText = true;
            cursorTextPosition = handle.position.y > 0.5f ? juce::Point<float>(c.x, c.y + 2.0f * size + 8.0f)
                                                          : juce::Point<float>(c.x, c.y - 2.0f * size);
        }
    }
}

void CurveEditor::paint(juce::Graphics& g)
{
    int const width = getWidth();
    int const height = getHeight();
    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);

    g.fillAll(findColour(BaseTheme::curveEditorBackgroundColourId));

    g.setColour(findColour(BaseTheme::curveEditorGridColourId));
    // An attached axis wins even when it has no markers; the stored list is then not used.
    auto const vertical = xAxis != nullptr ? xAxis->getCurrentMarkerPositions() : verticalGridLines;
    for (float x : vertical)
    {
        float const px = toPixels({x, 0.0f}).x;
        g.drawLine(px, 0.0f, px, h, 0.5f);
    }
    auto const horizontal = yAxis != nullptr ? yAxis->getCurrentMarkerPositions() : horizontalGridLines;
    for (float y : horizontal)
    {
        float const py = toPixels({0.0f, y}).y;
        g.drawLine(0.0f, py, w, py, 0.5f);
    }

    if (mouseMode == rubberBand)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1a)));
        g.fillRect(rubberBandArea);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x4c)));
        g.drawRect(rubberBandArea, 1);
    }

    paintHandles(g, false, true);

    // Copy under the lock, draw after it: another thread may be replacing a curve.
    std::vector<Curve> snapshot;
    {
        juce::ScopedLock const lock(curveLock);
        for (juce::HashMap<int, Curve>::Iterator i(curves); i.next();)
            snapshot.push_back(i.getValue());
    }
    for (auto const& curve : snapshot)
    {
        auto const& points = curve.points;
        int const n = points.size();
        // The paths below treat the first and last points separately, so a curve needs at least
        // two.
        if (n < 2)
            continue;
        float const level = std::isfinite(curve.fillLevel) ? curve.fillLevel : 0.0f;
        // The last term cancels the margin, so the fill reaches the component's edge. With height
        // 200 and marginY 10, level 0 gives 179 + 11 + 10 = 200 and level 1 gives 0 + 11 - 10 = 1.
        float const baseline = (1.0f - std::clamp(level, -2.0f, 2.0f)) * ((h - 1.0f) - 2.0f * marginY) + 1.0f +
                               marginY - (2.0f * level - 1.0f) * marginY;
        auto const first = toPixels(points.getUnchecked(0));
        auto const last = toPixels(points.getUnchecked(n - 1));
        if (!curve.lineColour.isTransparent())
        {
            juce::Path path;
            // The first and last points keep their height, but their x is replaced by the
            // component's edges, so the curve runs across the margins. The points between are
            // joined in array order.
            path.startNewSubPath(0.0f, first.y);
            for (int k = 1; k < n - 1; ++k)
                path.lineTo(toPixels(points.getUnchecked(k)));
            path.lineTo(w, last.y);
            float const thickness =
                std::isfinite(curve.lineThickness) ? std::clamp(curve.lineThickness, 0.0f, 64.0f) : 1.5f;
            g.setColour(curve.lineColour);
            g.strokePath(path,
                         juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
        // Painted after the stroke, so the fill also tints the part of the line that lies over the
        // filled area.
        if (!curve.fillColour.isTransparent())
        {
            juce::Path path;
            path.startNewSubPath(0.0f, baseline);
            path.lineTo(0.0f, first.y);
            for (int k = 1; k < n - 1; ++k)
                path.lineTo(toPixels(points.getUnchecked(k)));
            path.lineTo(w, last.y);
            path.lineTo(w, baseline);
            path.closeSubPath();
            g.setColour(curve.fillColour);
            g.fillPath(path);
        }
    }

    paintHandles(g, true, false);

    // With empty text nothing is drawn here, not even the crosshair lines.
    if (showCursorText && cursorText.isNotEmpty())
    {
        juce::Font const font(13.0f);
        g.setFont(font);
        int const boxWidth = Pixels::ceil(font.getStringWidthFloat(cursorText)) + 2;
        int const boxHeight = 13;
        int const tx = Pixels::truncate(cursorTextPosition.x);
        int const ty = Pixels::truncate(cursorTextPosition.y);
        juce::Rectangle<int> box;
        if (showCrosshair)
        {
            g.setColour(juce::Colours::grey);
            g.fillRect(0, ty, width, 1);
            g.fillRect(tx, 0, 1, height);
            // The box goes right of the vertical line if it fits, otherwise left. In a width of
            // 320 with a box of 60, tx 250 puts it at 251 and tx 270 at 210.
            int const x = cursorTextPosition.x + static_cast<float>(boxWidth) < w ? tx + 1 : tx - boxWidth;
            box = {x, 1, boxWidth, boxHeight};
            g.fillRect(box);
        }
        else
        {
            int x = tx - boxWidth / 2;
            if (x + boxWidth > width)
                x = width - boxWidth;
            // Tested after the right edge, so text wider than the component shows its beginning.
            if (x < 0)
                x = 0;
            box = {x, Pixels::truncate(cursorTextPosition.y - 6.5f), boxWidth, boxHeight};
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)));
            g.fillRect(box);
        }
        g.setColour(juce::Colours::black);
        g.drawText(cursorText, box, juce::Justification::topLeft, false);
    }

    g.setColour(findColour(BaseTheme::curveEditorOutlineColourId));
    g.drawRect(0, 0, width, height, 1);

    // Under a look-and-feel that is not a BaseTheme the plot simply has no shadow. It is painted
    // last, over the outline, as two 6 pixel fades from the top and left edges that overlap in the
    // corner.
    if (auto* theme = BaseTheme::of(*this))
    {
        auto const shadow = theme->getShadowColour();
        if (!shadow.isTransparent())
        {
            g.setGradientFill(
                juce::ColourGradient(shadow, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 6.0f, false));
            g.fillRect(0, 0, width, 6);
            g.setGradientFill(
                juce::ColourGradient(shadow, 0.0f, 0.0f, juce::Colours::transparentBlack, 6.0f, 0.0f, false));
            g.fillRect(0, 0, 6, height);
        }
    }
}
