#pragma once

#include "core/audio/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One curve of a CurveEditor: a polyline in normalised plot units (x 0 left .. 1 right, y 0
    bottom .. 1 top) with an optional stroke and an optional fill down (or up) to fillLevel.
    A value type; the editor keeps its own copy. */
class Curve
{
public:
    /** No points, both colours transparent black, thickness 1.5, fill level 0. */
    Curve() = default;

    /** The points of channel 0 of signal: with n samples, point i is (i / (n - 1), sample i)
        (a single sample sits at x 0). The int and the last float are accepted for callers that
        pass them and have no effect. Allocates the points. */
    Curve(morvane::audio::Signal32 const& signal, int, juce::Colour lineColour, juce::Colour fillColour, float);

    virtual ~Curve() = default;
    Curve(Curve const&) = default;
    Curve& operator=(Curve const&) = default;
    Curve(Curve&&) = default;
    Curve& operator=(Curve&&) = default;

    /** Normalised points in drawing order. */
    juce::Array<juce::Point<float>> points;
    /** Colour of the area between the curve and fillLevel; fully transparent means no fill. */
    juce::Colour fillColour;
    /** Stroke colour; fully transparent means no stroke. */
    juce::Colour lineColour;
    /** Stroke width in pixels. */
    float lineThickness = 1.5f;
    /** Normalised y of the fill's baseline. */
    float fillLevel = 0.0f;
};
