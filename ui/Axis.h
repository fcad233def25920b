#pragma once

#include "core/audio/ConcurrentListenerList.h"
#include "ui/BaseValueMapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <list>
#include <memory>
#include <utility>
#include <vector>

/** A thin scale beside a plot: tick lines, a label at each marker and a title along the side.

    The axis keeps a value range and a value mapping that turns values into positions, so one
    class serves a linear decibel scale and a logarithmic frequency scale. It works out its own
    markers (automatic steps, decibel steps for a linear amplitude range, or a custom list) and
    rebuilds them whenever its size, range, orientation or mapping changes; owners read their
    normalised positions back to draw matching grid lines. Optionally the user zooms and pans
    the range by dragging. Message thread only. */
class Axis : public juce::Component
{
public:
    /** One shown marker: its text and its place along the axis, 0 at the minimum end and 1 at
        the maximum end. */
    struct Marker
    {
        juce::String label;
        float position = 0.0f;
    };

    /** Told of range changes made by dragging and of double clicks. Not owned by the axis. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The user dragged the range to (minimum, maximum). */
        virtual void axisRangeChanged(std::pair<double, double> range) = 0;
        /** The user double-clicked the axis. */
        virtual void axisDoubleClicked() = 0;
    };

    /** Marker modes. */
    static constexpr int automaticMarkers = 0;
    static constexpr int decibelMarkers = 1;
    static constexpr int customMarkers = 2;

    /** Orientations: the side of the plot the axis stands on. Above and below are horizontal
        (labels laid out along x); left and right are vertical. */
    static constexpr int left = 0;
    static constexpr int above = 1;
    static constexpr int right = 2;
    static constexpr int below = 3;

    /** Drag modes. */
    static constexpr int noDrag = 0;
    static constexpr int startEdgeDrag = 1;
    static constexpr int endEdgeDrag = 2;
    static constexpr int panDrag = 3;

    /** An automatic axis on the left over 0 .. 100, without a mapping (identity on first use),
        not draggable. */
    Axis();

    /** Stores the side of the plot (left, above, right or below), rebuilds the markers and
        repaints. */
    void setOrientation(int newOrientation);

    /** Stores the range shown, rebuilds the markers and repaints. */
    void setRange(double newMinimum, double newMaximum);

    /** Stores the title drawn along the outer edge and repaints. */
    void setTitle(juce::String const& newTitle);

    /** Stores the mapping (an empty pointer is allowed: automatic markers then use a new
        identity mapping), rebuilds the markers and repaints. */
    void setValueMapping(std::shared_ptr<morvane::BaseValueMapping> newMapping);

    /** Switches to custom markers showing a copy of markers (positions used as given, thinned
        by the label spacing) and rebuilds. */
    void setCustomMarkers(std::list<Marker> const& markers);

    /** Switches between automatic and decibel markers (customMarkers shows the last custom
        list) and rebuilds. */
    void setMarkerMode(int newMode);

    /** Lets the user zoom and pan by dragging (and the axis take clicks at all) or not. */
    void setDragEnabled(bool enabled);

    /** The values a drag may not leave. Until limits with minimum below maximum (in mapped
        space) are set, drags are not clamped. */
    void setDragLimits(double minimumLimit, double maximumLimit);

    /** The smallest span, in mapped space, that an edge drag may leave (1.0 at first). */
    void setMinimumSpan(double span);

    /** Adds a listener; listeners are called in registration order, under
        OrderedListenerList's rule for changes made during a call. */
    void addListener(Listener* listener);

    /** Removes every entry of listener. */
    void removeListener(Listener* listener);

    /** The positions of the shown markers, in their order. */
    std::vector<float> getCurrentMarkerPositions() const;

    /** The shown markers, in their order. */
    std::list<Marker> const& getMarkers() const noexcept { return shownMarkers; }

    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    int getOrientation() const noexcept { return orientation; }
    int getMarkerMode() const noexcept { return markerMode; }
    juce::String const& getTitle() const noexcept { return title; }
    std::shared_ptr<morvane::BaseValueMapping> const& getValueMapping() const noexcept { return valueMapping; }

    /** The drag mode a press at point (in this component's pixels) would start. */
    int getDragMode(juce::Point<int> point) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Only a draggable axis takes the mouse; otherwise clicks reach what lies behind it. */
    bool hitTest(int x, int y) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseDoubleClick(juce::MouseEvent const& e) override;
    juce::MouseCursor getMouseCursor() override;

private:
    bool isHorizontal() const noexcept { return orientation == above || orientation == below; }
    int axisLength() const noexcept { return isHorizontal() ? getWidth() : getHeight(); }

    void rebuildMarkers();
    void prepareAutomaticMarkers();
    void prepareDecibelMarkers();
    void prepareCustomMarkers();

    morvane::audio::OrderedListenerList<Listener> listeners;
    int markerMode = automaticMarkers;
    int orientation = left;
    double minimum = 0.0;
    double maximum = 100.0;
    std::list<Marker> shownMarkers;
    std::list<Marker> customMarkerList;
    int margin = 17;
    float labelHeight = 12.0f;
    juce::String title;
    std::shared_ptr<morvane::BaseValueMapping> valueMapping;
    juce::Font font{12.0f};
    float tickLength = 6.0f;
    float gap = 2.0f;
    bool dragEnabled = false;
    int dragMode = noDrag;
    double pressMinimum = 0.0;
    double pressMaximum = 0.0;
    double limitMinimum = 0.0;
    double limitMaximum = 0.0;
    double minimumSpan = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Axis)
};
