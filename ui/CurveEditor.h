#pragma once

#include "ui/Axis.h"
#include "ui/Curve.h"
#include "ui/ListenerCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A normalised plot: background, grid lines, any number of curves and any number of draggable
    handles, with mouse gestures on the handles turned into callbacks.

    Positions are in plot units, x 0 (left) .. 1 (right) and y 0 (bottom) .. 1 (top). The editor
    gives curves and handles no meaning: a subclass (through the protected hooks) or a listener
    does. Curves and handles are kept in hash maps of 101 slots and drawn, hit-tested and
    rubber-banded in the maps' iteration order.

    Threads: everything runs on the message thread, except setCurve, removeCurve, hasCurve and
    getCurve, which may be called from any thread (the curve map has its own lock; a repaint
    asked for off the message thread is posted to it). */
class CurveEditor : public juce::Component, private juce::AsyncUpdater
{
public:
    /** Handle shapes; any other value draws nothing. */
    enum HandleShape
    {
        circle = 1,
        square = 2,
        triangle = 3,
        tBar = 4,
    };

    /** Handle flags. */
    enum HandleFlags
    {
        /** A horizontal guide line through the handle's centre. */
        guideHorizontal = 0x1,
        /** A vertical guide line through the handle's centre. */
        guideVertical = 0x10,
    };

    enum MouseMode
    {
        idle = 0,
        pressed = 1,
        dragging = 2,
        rubberBand = 3,
    };

    /** One draggable handle, stored by id. */
    struct Handle
    {
        /** Normalised centre. */
        juce::Point<float> position;
        /** Drawn size in pixels; the hit box is +- size around the centre (0: never hit). */
        float size = 0.0f;
        /** A HandleShape. */
        int shape = circle;
        /** Quarter turns applied to the shape. */
        int rotation = 2;
        /** Fill colour. */
        juce::Colour colour{0xFF000000};
        /** HandleFlags. */
        int flags = 0;
        /** Text drawn centred on the handle. */
        juce::String label;
        /** Part of the multiple selection. */
        bool selected = false;
        /** May become selected. */
        bool selectable = false;

        /** The outline of the shape at unit size centred on (0, 0), y down, turned by rotation
            quarter turns; empty for an unknown shape. */
        juce::Path getPath() const;
    };

    /** Told of gestures on the handles and the background. Not owned by the editor; a listener
        removes itself before it goes. Listeners are called from the last added to the first and
        may remove themselves (or others) during a call. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A handle was pressed (handle is a copy). */
        virtual void handleDragStarted(CurveEditor* editor, int id, Handle& handle) = 0;
        /** The mouse was released over an active handle (handle is a copy). */
        virtual void handleDragEnded(CurveEditor* editor, int id, Handle& handle) = 0;
        /** A handle was pressed or moved; changes made to handle are stored. */
        virtual void handlePositionChanged(CurveEditor* editor, int id, Handle& handle) = 0;
        /** The active handle changed (-1: none). */
        virtual void handleFocusChanged(CurveEditor*, int) {}
        /** A handle was double-clicked (handle is a copy). */
        virtual void handleDoubleClick(CurveEditor*, int, Handle&) {}
        /** The background was double-clicked at the normalised point. */
        virtual void backGroundDoubleClick(CurveEditor*, juce::Point<float> const&) {}
        /** The mouse was released without an active handle, at the normalised point. */
        virtual void backGroundClick(CurveEditor*, juce::Point<float> const&, juce::ModifierKeys const&) {}
        /** Fills the crosshair text for the normalised point; the default empties it. */
        virtual void getCursorInfoFromPoint(CurveEditor*, juce::Point<float> const&, juce::String& text)
        {
            text.clear();
        }
    };

    /** A 320 x 200 editor without curves, handles or grid. */
    CurveEditor();
    ~CurveEditor() override;

    /** Selection of several handles and the rubber band. */
    bool multiSelect = false;
    /** Alt shows a crosshair with cursor text. */
    bool crosshairEnabled = false;
    /** Inset of the plot area in pixels. */
    float marginX = 0.0f;
    float marginY = 0.0f;

    /** Appends listener unless it is already registered (each callback then arrives once). */
    void addListener(Listener* listener);
    /** Removes listener if registered; allowed during a callback. */
    void removeListener(Listener* listener);

    /** Inserts or replaces the curve with that id (a copy). Does not repaint. Any thread. */
    void setCurve(int id, Curve const& curve);
    /** Removes the curve with that id and repaints; nothing when absent. Any thread. */
    void removeCurve(int id);
    /** Any thread. */
    [[nodiscard]] bool hasCurve(int id) const;
    /** A copy of the curve with that id (a default curve when absent). Any thread. */
    [[nodiscard]] Curve getCurve(int id) const;
    /** The curve ids in map order. Any thread. */
    [[nodiscard]] std::vector<int> getCurveIds() const;

    /** The handle with that id, inserted with the defaults when absent: how owners add and edit
        handles. The reference is valid until the next insertion or removal. */
    Handle& getHandle(int id);
    /** The handle with that id, or null. */
    [[nodiscard]] Handle const* findHandle(int id) const;
    [[nodiscard]] bool hasHandle(int id) const { return handles.contains(id); }
    /** Removes the handle if present; no repaint. */
    void removeHandle(int id);
    /** The handle ids in map order. */
    [[nodiscard]] std::vector<int> getHandleIds() const;
    /** Clears selected on every handle (selectable stays). */
    void unSelectHandles();

    /** The id of the handle whose hit box holds the pixel p and whose (truncated) centre is
        nearest to it, the first in map order on a tie; -1 for none. Selection plays no part. */
    [[nodiscard]] int getHandleFromPoint(juce::Point<int> const& p) const;

    /** Shows the crosshair at pixel p (when show and crosshairEnabled) or hides it. */
    void updateCrosshairCursor(bool show, juce::Point<float> const& p);

    /** Replace the grid lists (normalised positions); used while no axis is attached. */
    void setHorizontalGridLines(std::vector<float> lines);
    void setVerticalGridLines(std::vector<float> lines);
    [[nodiscard]] std::vector<float> const& getHorizontalGridLines() const noexcept { return horizontalGridLines; }
    [[nodiscard]] std::vector<float> const& getVerticalGridLines() const noexcept { return verticalGridLines; }

    /** While an axis is attached its current marker positions replace the vertical (x) or
        horizontal (y) grid list. Not owned; an axis that is deleted is dropped on its own. */
    void setXAxis(Axis* axis) { xAxis = axis; }
    void setYAxis(Axis* axis) { yAxis = axis; }

    /** Normalised point to pixels (positions outside -2 .. 2 are clamped, NaN goes to -2). */
    [[nodiscard]] juce::Point<float> toPixels(juce::Point<float> p) const noexcept;
    /** Pixels to the normalised point, clamped to 0 .. 1; an axis with no pixels to map maps to 0. */
    [[nodiscard]] juce::Point<float> fromPixels(juce::Point<float> p) const noexcept;

    [[nodiscard]] int getActiveHandle() const noexcept { return activeHandle; }
    [[nodiscard]] int getHoverHandle() const noexcept { return hoverHandle; }
    [[nodiscard]] int getMouseMode() const noexcept { return mouseMode; }
    [[nodiscard]] juce::Rectangle<int> getRubberBand() const noexcept { return rubberBandArea; }
    [[nodiscard]] bool isCrosshairShown() const noexcept { return showCrosshair; }
    [[nodiscard]] bool isCursorTextShown() const noexcept { return showCursorText; }

    /** The text drawn near a dragged handle or at the crosshair. */
    void setCursorText(juce::String const& text) { cursorText = text; }
    [[nodiscard]] juce::String const& getCursorText() const noexcept { return cursorText; }

    /** One handle pass of paint: guide lines and/or the shapes. */
    void paintHandles(juce::Graphics& g, bool drawHandles, bool drawGuides);

    void mouseMove(juce::MouseEvent const& e) override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseDoubleClick(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void modifierKeysChanged(juce::ModifierKeys const& mods) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

protected:
    /** Hooks for subclasses, all empty here. The editor itself never calls the two drag hooks;
        press and release reach the listeners only. */
    virtual void handleDragStarted(int id, Handle& handle);
    virtual void handleDragEnded(int id, Handle& handle);
    /** Each drag step, before the listeners; changes made to handle are stored. */
    virtual void handlePositionChanged(int id, Handle& handle);
    /** The active handle changed (-1 for none), before the listeners. */
    virtual void handleFocusChanged(int id);
    virtual void handleDoubleClick(int id, Handle& handle);
    /** Normalised point. */
    virtual void backGroundDoubleClick(juce::Point<float> const& p);
    virtual void backGroundClick(juce::Point<float> const& p, juce::ModifierKeys const& mods);
    /** Fills the crosshair text; the base empties it. */
    virtual void getCursorInfoFromPoint(juce::Point<float> const& p, juce::String& text);

    /** Calls f(listener) under callListenerList's rule. */
    template <typename F>
    void callListeners(F&& f)
    {
        callListenerList(listeners, std::forward<F>(f));
    }

    /** Repaints now on the message thread, or posts the repaint there from another thread. */
    void repaintFromAnyThread();

    /** The handles by id. Message thread only. */
    juce::HashMap<int, Handle> handles{101};

private:
    void handleAsyncUpdate() override;
    void announceFocus(int id);

    juce::ListenerList<Listener> listeners;
    juce::HashMap<int, Curve> curves{101};
    juce::CriticalSection curveLock;
    int activeHandle = -1;
    int hoverHandle = -1;
    int mouseMode = idle;
    juce::Point<int> rubberBandStart;
    juce::Rectangle<int> rubberBandArea;
    juce::String cursorText;
    bool showCursorText = false;
    juce::Point<float> cursorTextPosition;
    bool showCrosshair = false;
    juce::Component::SafePointer<Axis> xAxis;
    juce::Component::SafePointer<Axis> yAxis;
    std::vector<float> horizontalGridLines;
    std::vector<float> verticalGridLines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveEditor)
};
