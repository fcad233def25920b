// Every listener list of the toolkit walks under one rule when a listener changes the list
// from inside its callback (tests/support/ListenerWalks.h): the ordered lists in registration
// order, the others from the last added to the first.

#include "core/editing/PropertyContainer.h"
#include "tests/support/ListenerWalks.h"
#include "ui/Axis.h"
#include "ui/CurveEditor.h"
#include "ui/EqualizerCurveEditor.h"
#include "ui/properties/PropertyEditor.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

using listener_walks::ProbeSubject;
using listener_walks::WalkLog;

namespace
{

// The part shared by the probes below: a number that identifies the listener and the log its calls
// go to. Each derived probe sends one kind of callback to hit() and leaves its other overrides
// empty, so one announcement yields one entry per probe.
struct Probe
{
    Probe(WalkLog& l, int n) : log(l), number(n) {}
    void hit() { log.hit(number); }
    // Held by reference, so the log has to outlive the probes.
    WalkLog& log;
    int number;
};

// Inherits the constructor of Probe, as the other probes do, so that all of them are built from a
// log and a number.
struct CurveProbe : Probe, CurveEditor::Listener
{
    using Probe::Probe;
    void handleDragStarted(CurveEditor*, int, CurveEditor::Handle&) override {}
    void handleDragEnded(CurveEditor*, int, CurveEditor::Handle&) override {}
    void handlePositionChanged(CurveEditor*, int, CurveEditor::Handle&) override {}
    void handleFocusChanged(CurveEditor*, int) override { hit(); }
};

/** Announces a focus change the way a press on a handle does. */
struct AnnouncingCurveEditor : CurveEditor
{
    void announce()
    {
        // The index 1 is only passed along; the probe ignores it, and no handle has to exist.
        callListeners([this](Listener& l) { l.handleFocusChanged(this, 1); });
    }
};

struct BandProbe : Probe, EqualizerCurveEditor::Listener
{
    using Probe::Probe;
    void bandDefinitionChanged(EqualizerCurveEditor*, int, EqualizerCurveEditor::BandDefinition&) override { hit(); }
    void resetBand(EqualizerCurveEditor*, int) override {}
    void bandGestureChange(bool, EqualizerCurveEditor*, int) override {}
};

// Records the double click alone; a range change during the same walk would leave the log as it
// is.
struct AxisProbe : Probe, Axis::Listener
{
    using Probe::Probe;
    void axisRangeChanged(std::pair<double, double>) override {}
    void axisDoubleClicked() override { hit(); }
};

struct EditorProbe : Probe, PropertyEditor::Listener
{
    using Probe::Probe;
    void propertiesApplied(PropertyEditor*, morvane::PropertyContainer*) override { hit(); }
    void displayValueChanged(PropertyEditor*, int, Variant const&) override {}
};

struct ContainerProbe : Probe, morvane::PropertyContainer::Listener
{
    using Probe::Probe;
    void propertyChanged(int, Variant const&) override { hit(); }
};

// The order of the members matters: the editor receives the container's address when it is built
// and is destroyed first, while the container it listens to still exists.
struct EditorWithContainer
{
    morvane::PropertyContainer container;
    PropertyEditor editor{"Preferences", &container};
};

// Builds a factory and not a subject, so each call starts with a new target and no listeners from
// an earlier walk. Both template arguments have to be spelled out, since neither can be deduced
// from the lambdas passed in. The functions are captured by value because the factory outlives
// this call. Passing p to addListener and removeListener converts it to the listener base, which
// is not the first base of a probe, so both sides must go through the same conversion.
template <typename P, typename T>
auto subject(std::function<std::unique_ptr<T>()> make, std::function<void(T&)> walk)
{
    return [make, walk]() -> std::unique_ptr<listener_walks::WalkSubject> {
        return std::make_unique<ProbeSubject<P, T>>(
            make(), [](T& t, P* p) { t.addListener(p); }, [](T& t, P* p) { t.removeListener(p); }, walk);
    };
}

TEST(ListenerWalks, EveryListOfTheToolkitKeepsTheRuleForChangesDuringAWalk)
{
    // Stands before the table and outlives the loop, because the targets are components that need
    // JUCE's GUI side while they exist.
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        char const* list;
        std::function<std::unique_ptr<listener_walks::WalkSubject>()> make;
        // True for a walk from the first listener added to the last, false for the reverse.
        bool registrationOrder;
    };
    Case const cases[] = {
        {"CurveEditor", subject<CurveProbe, AnnouncingCurveEditor>(
                            [] { return std::make_unique<AnnouncingCurveEditor>(); },
                            [](AnnouncingCurveEditor& e) { e.announce(); }),
         false},
        {"EqualizerCurveEditor",
         subject<BandProbe, EqualizerCurveEditor>([] { return std::make_unique<EqualizerCurveEditor>(); },
                                                  [](EqualizerCurveEditor& e) {
                                                      // A band that differs from the stored one each time.
                                                      auto const* stored = e.findBand(1);
                                                      // On the first walk there is no band 1 yet, so a
                                                      // default definition is the starting point; later
                                                      // walks start from a copy of the stored one.
                                                      auto band = stored != nullptr
                                                                      ? *stored
                                                                      : EqualizerCurveEditor::BandDefinition{};
                                                      band.frequency = 1000.0f;
                                                      // The frequency is the same each time, so this step
                                                      // is what makes a later walk differ: a stored gain
                                                      // of 3 is sent back as 4.
                                                      band.gain += 1.0f;
                                                      e.setBand(1, band);
                                                  }),
         false},
        {"Axis", subject<AxisProbe, Axis>([] { return std::make_unique<Axis>(); },
                                          [](Axis& a) {
                                              // The handler is called directly with a made-up
                                              // event, a click count of 2 at the origin, so the
                                              // test needs neither a window nor a real mouse.
                                              auto source = juce::Desktop::getInstance().getMainMouseSource();
                                              auto const now = juce::Time::getCurrentTime();
                                              a.mouseDoubleClick(juce::MouseEvent(
                                                  source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &a, &a, now, {}, now,
                                                  2, false));
                                          }),
         true},
        {"PropertyEditor",
         [] {
             using S = ProbeSubject<EditorProbe, EditorWithContainer>;
             // Written out instead of using subject(), because the target here is the pair and the
             // listeners belong to the editor inside it.
             return std::unique_ptr<listener_walks::WalkSubject>(std::make_unique<S>(
                 std::make_unique<EditorWithContainer>(),
                 [](EditorWithContainer& t, EditorProbe* p) { t.editor.addListener(p); },
                 [](EditorWithContainer& t, EditorProbe* p) { t.editor.removeListener(p); },
                 [](EditorWithContainer& t) { t.editor.apply(); }));
         },
         true},
        {"PropertyContainer",
         subject<ContainerProbe, morvane::PropertyContainer>(
             [] { return std::make_unique<morvane::PropertyContainer>(); },
             [](morvane::PropertyContainer& c) { c.setProperty(1, Variant(1), true); }),
         true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.list);
        // Receives the factory itself, so it can build as many separate subjects as it needs.
        listener_walks::expectWalkRule(c.make, c.registrationOrder);
    }
}

} // namespace
