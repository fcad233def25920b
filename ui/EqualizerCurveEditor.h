#pragma once

#include "core/audio/Signal.h"
#include "ui/Axis.h"
#include "ui/CurveEditor.h"
#include "ui/Range.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>

/** A curve editor for equaliser bands on a logarithmic frequency axis.

    Each band is one handle (its id is the band id); the active band also gets handles for its
    bandwidth, slope and resonance. Drags, wheel turns, double clicks and modifier keys become
    band edits reported to the listeners; the owner decides what a band means and normally
    answers with setBand. The editor draws each band's response, the active band's response and
    the summed responses per channel view, shades the range above half the sample rate, shows
    measured spectra and, optionally, a piano strip that snaps the active band to notes.

    Id spaces shared with the owner: bands (and their handles) 0 .. 8190; curves 4096 (active
    band), 4097 .. 4100 (sums), 0xFFF0 (shading); handles 8192 .. 8196 (extra handles of the
    active band); 12287 and up are the owner's own handles, never touched.

    Message thread only, except what CurveEditor allows on any thread. */
class EqualizerCurveEditor : public CurveEditor
{
public:
    enum BandType
    {
        lowShelf = 0,
        peak = 1,
        highShelf = 2,
        highPass = 3,
        notch = 4,
        bandPass = 5,
        lowPass = 6,
        tilt = 7,
        none = 8,
    };

    enum BandChannel
    {
        stereo = 0,
        mid = 1,
        side = 2,
        left = 3,
        right = 4,
    };

    /** The channel views that have a summed response curve. */
    enum ResponseCurveSource
    {
        leftSource = 0,
        rightSource = 1,
        sideSource = 2,
        midSource = 3,
    };

    static constexpr int maximumBandId = 8190;
    static constexpr int activeBandCurveId = 4096;
    static constexpr int sumCurveId = 4097; // + ResponseCurveSource
    static constexpr int lowerBandwidthHandleId = 8192;
    static constexpr int upperBandwidthHandleId = 8193;
    static constexpr int lowerSlopeHandleId = 8194;
    static constexpr int upperSlopeHandleId = 8195;
    static constexpr int resonanceHandleId = 8196;
    static constexpr int firstForeignHandleId = 12287;

    /** The smallest slope (dB per octave) and bandwidth (octaves) a user edit leaves: a zero
        slope or bandwidth has no response to draw (divisions by zero). */
    static constexpr float minimumSlope = 0.5f;
    static constexpr float minimumBandwidth = 0.01f;

    /** One band; compared field by field. */
    struct BandDefinition
    {
        /** A BandType. */
        int type = peak;
        /** Centre or corner frequency in Hz. */
        float frequency = 0.0f;
        /** Gain in dB. */
        float gain = 0.0f;
        /** Octaves (peak, notch, band pass). */
        float bandwidth = 1.0f;
        /** dB per octave; the filter order is slope / 6. */
        float slope = 12.0f;
        /** Extra dB at the corner (shelf and pass responses). */
        float resonance = 0.0f;
        /** A BandChannel. */
        int channel = stereo;
        /** The slope may not be edited. */
        bool slopeFixed = false;
        juce::Colour colour{0xFF000000};
        /** The band is auditioned: its isolating response is shown. */
        bool listen = false;
        /** The band is left out of the sums and drawn pale. */
        bool bypass = false;

        [[nodiscard]] bool operator==(BandDefinition const& other) const noexcept;
        [[nodiscard]] bool operator!=(BandDefinition const& other) const noexcept { return !(*this == other); }
    };

    /** Told of band edits. Not owned; a listener removes itself before it goes. Called from the
        last added to the first; a listener may remove itself during a call. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A band was edited; band is the listener's own copy. */
        virtual void bandDefinitionChanged(EqualizerCurveEditor* editor, int bandId, BandDefinition& band) = 0;
        /** The user double-clicked a band's handle. */
        virtual void resetBand(EqualizerCurveEditor* editor, int bandId) = 0;
        virtual void activeBandChanged(EqualizerCurveEditor*, int) {}
        /** The user double-clicked the background at that frequency and gain. */
        virtual void newBandRequest(EqualizerCurveEditor*, float, float) {}
        /** The listen and bypass states the user wants for the active band. */
        virtual void bandModeChanged(EqualizerCurveEditor*, bool, bool) {}
        /** Brackets a wheel edit (begin true, then false). */
        virtual void bandGestureChange(bool begin, EqualizerCurveEditor* editor, int bandId) = 0;
    };

    /** 320 x 200, no bands, grid built. */
    EqualizerCurveEditor();
    ~EqualizerCurveEditor() override;

    /** Options; after changing one, call updateGrid, updateHandles and updateCurves. */
    /** Pass, notch and band-pass bands as 24-pixel triangles at the top (else squares). */
    bool triangleHandles = true;
    /** The active shelf or pass band gets a resonance handle. */
    bool showResonanceHandles = false;
    /** Sample rate for the shading above half of it; 0: none. */
    double sampleRate = 0.0;
    /** Curve id of that shading. */
    int nyquistCurveId = 0xFFF0;
    /** dB range of the vertical axis. */
    morvane::types::Range<float> gainRange{-10.0f, 10.0f};
    /** dB range of an attached level axis and the default range of spectra. */
    morvane::types::Range<float> levelRange{-90.0f, 0.0f};
    /** Spacing of the horizontal grid lines in plot units (1 or more: none). */
    float horizontalGridStep = 1.0f / 12.0f;
    /** Show the piano strip. */
    bool showKeyboard = false;
    /** Pitch of A4 in Hz. */
    float referenceA = 440.0f;
    /** Decade frequency grid lines. */
    bool showFrequencyGrid = true;

    /** Adds listener unless already there; when it is also a CurveEditor::Listener, adds it to
        the curve editor's list too (again once). */
    void addListener(Listener* listener);
    /** Removes listener from both lists. */
    void removeListener(Listener* listener);
    using CurveEditor::addListener;
    using CurveEditor::removeListener;
    /** An object that is both kinds of listener is registered as both, once each. */
    template <typename T>
    requires(std::is_base_of_v<Listener, T>&& std::is_base_of_v<CurveEditor::Listener, T>) void addListener(T* listener)
    {
        addListener(static_cast<Listener*>(listener));
    }
    /** Removes an object that is both kinds of listener from both lists. */
    template <typename T>
    requires(std::is_base_of_v<Listener, T>&& std::is_base_of_v<CurveEditor::Listener, T>) void removeListener(
        T* listener)
    {
        removeListener(static_cast<Listener*>(listener));
    }

    /** Stores the band and announces it, unless it equals the stored one (or the default
        definition for a new id); the first band that is not `none` becomes the active band.
        The flag has no effect. */
    void setBand(int bandId, BandDefinition const& band, bool = true);
    /** Removes every band, its handles and the band curves; no band is active afterwards.
        Announces nothing. */
    void clearBands();
    /** The band with that id, or null. */
    [[nodiscard]] BandDefinition const* findBand(int bandId) const;
    [[nodiscard]] bool isBand(int bandId) const { return bands.contains(bandId); }
    [[nodiscard]] int getActiveBand() const noexcept { return activeBand; }

    /** Rebuilds the band handles and the active band's extra handles. */
    void updateHandles();
    /** Rebuilds the active-band and sum curves from the bands. */
    void updateCurves();
    /** Rebuilds the grid lists and the attached axes' markers. */
    void updateGrid();
    /** Stores the Hz range, rebuilds grid, handles, curves and shading, repaints. */
    void setFrequencyRange(morvane::types::Range<float> const& range);
    [[nodiscard]] morvane::types::Range<float> const& getFrequencyRange() const noexcept { return frequencyRange; }

    /** Axes given custom decibel markers by updateGrid. Not owned; a deleted axis is dropped. */
    void setGainAxis(Axis* axis) { gainAxis = axis; }
    void setLevelAxis(Axis* axis) { levelAxis = axis; }

    /** Builds (or, for a signal without bins, removes) curve id from a channels x bins signal
        of linear magnitudes over 0 .. sampleRate / 2, one point per pixel column where the bins
        change, on the editor's frequency axis and the level range given. The last argument has
        no effect. Message thread. */
    void setMagnitudesCurve(int id, morvane::audio::Signal32 const& magnitudes,
                            morvane::types::Range<float> const& range, double rate, juce::Colour const& lineColour,
                            juce::Colour const& fillColour, float = 0.0f);

    /** Builds or removes one sum curve from the per-band responses (linear gains per column). */
    void updateSumCurve(ResponseCurveSource source, juce::HashMap<int, morvane::audio::Signal32> const& responses);

    /** "440.0 Hz (A4)": the frequency with one decimal and the nearest note; no note below about
        26.7 Hz (A0 less half a semitone) or for a frequency that has none (0, negative, NaN). */
    [[nodiscard]] juce::String getFrequencyInfo(float hz) const;

    /** Sets the cursor text for the active handle. */
    virtual void updateCursorText();

    /** Normalised x of a frequency and back, over the frequency range. */
    [[nodiscard]] double xOfFrequency(double hz) const noexcept;
    [[nodiscard]] double frequencyOfX(double x) const noexcept;
    /** Normalised y of a gain in dB and back, over the gain range. */
    [[nodiscard]] double yOfGain(double db) const noexcept;
    [[nodiscard]] double gainOfY(double y) const noexcept;

    /** The band's response (linear gains) at each frequency, as drawn. */
    [[nodiscard]] static morvane::audio::Signal32 evaluateBand(BandDefinition const& band,
                                                               std::vector<float> const& frequencies);

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    void paint(juce::Graphics& g) override;
    void modifierKeysChanged(juce::ModifierKeys const& mods) override;
    void resized() override;
    void colourChanged() override;

protected:
    void handlePositionChanged(int id, Handle& handle) override;
    void handleFocusChanged(int id) override;
    void handleDoubleClick(int id, Handle& handle) override;
    void backGroundDoubleClick(juce::Point<float> const& p) override;
    void getCursorInfoFromPoint(juce::Point<float> const& p, juce::String& text) override;

private:
    /** Calls f(listener) under callListenerList's rule, as the curve listeners are. */
    template <typename F>
    void callBandListeners(F&& f)
    {
        callListenerList(bandListeners, std::forward<F>(f));
    }
    void announceBand(int bandId, BandDefinition const& band);
    void announceMode(bool listen, bool bypass);
    void updateShading();
    void paintKeyboard(juce::Graphics& g);
    [[nodiscard]] std::vector<float> columnFrequencies() const;
    [[nodiscard]] BandDefinition activeBandOrDefault() const;

    juce::ListenerList<Listener> bandListeners;
    int activeBand = -1;
    morvane::types::Range<float> frequencyRange{20.0f, 20000.0f};
    float handleOffset = 0.0f;
    juce::Component::SafePointer<Axis> gainAxis;
    juce::Component::SafePointer<Axis> levelAxis;
    BandDefinition savedBand;
    juce::HashMap<int, BandDefinition> bands{101};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqualizerCurveEditor)
};
