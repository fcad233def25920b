// quellum-gallery: writes a PNG of every widget the editor uses, in every state it can be
// in, drawn by the dark theme, and a contact sheet of them all; then reads every file back
// and checks that it decodes at its size and is not blank. Needs a display (run it under
// xvfb-run): focus, hover and press states come from a real window.
//
// Usage: quellum-gallery OUTPUT_FOLDER
#include "QuellumVersion.h"
#include "editor/ProcessorHeaderComponent.h"
#include "editor/QuellumPalette.h"
#include "editor/ProcessorUI.h"
#include "editor/QuellumUI.h"
#include "plugin/PlatformFolders.h"
#include "plugin/ProcessorWrapper.h"
#include "plugin/QuellumProcessor.h"
#include "ui/DarkTheme.h"
#include "ui/FontAwesome.h"
#include "ui/IconButton.h"
#include "ui/SharedTheme.h"
#include "ui/AboutDialog.h"
#include "ui/Axis.h"
#include "ui/EqualizerCurveEditor.h"
#include "ui/FontAwesomeIcons.h"
#include "ui/LogarithmicValueMapping.h"
#include "ui/SteelTheme.h"
#include "ui/properties/ButtonRepresentation.h"
#include "ui/properties/HeaderRepresentation.h"
#include "ui/properties/MultipleChoiceRepresentation.h"
#include "ui/properties/PropertyEditor.h"
#include "ui/properties/TextEditorRepresentation.h"
#include "tools/common/Display.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

namespace display = quellum::tools::display;
using Palette = morvane::audio::QuellumPalette;

// Xlib's thread support, an X error handler that counts instead of exiting, and the atoms a
// window manager would have made, before anything touches the X server.
[[maybe_unused]] bool const displayPrepared = display::prepare();

/** One picture: a widget in one state. */
struct Shot
{
    // widget and state together form the file name, as in "text-button-hover.png". A pair that
    // occurs twice would write the same file twice.
    juce::String widget;
    juce::String state;
    juce::Image image;
};

/** Prepares a widget for a state; returns false when the state could not be reached. */
using Setup = std::function<bool(juce::Component&)>;

/** A state to show and how to reach it. */
struct State
{
    // stateReached() also goes by this name: "hover", "focused" and "down" have checks of their
    // own there, and any other name passes unchecked. It is the caption on the contact sheet too.
    juce::String name;
    Setup setup;
};

/** A widget to show: how to make it and the states to show it in. */
struct Entry
{
    juce::String name;
    // Called anew for each state, so a picture starts from a fresh widget and nothing set for one
    // state shows in the next.
    std::function<std::unique_ptr<juce::Component>()> make;
    // Needs at least one state, because Gallery::next() takes the first one without looking at the
    // size.
    std::vector<State> states;
};

bool noSetup(juce::Component&)
{
    return true;
}

bool disable(juce::Component& c)
{
    c.setEnabled(false);
    return true;
}

bool focus(juce::Component& c)
{
    // A component that does not want the focus is passed over by grabKeyboardFocus, so the wish is
    // set first. The result true says only that focus was asked for; stateReached() looks at
    // whether it arrived.
    c.setWantsKeyboardFocus(true);
    c.grabKeyboardFocus();
    return true;
}

bool buttonState(juce::Component& c, juce::Button::ButtonState state)
{
    auto* button = dynamic_cast<juce::Button*>(&c);
    if (button == nullptr)
        return false;
    // Sets the look directly, with no pointer event and no click. A component that is no button
    // makes the setup fail, which Gallery reports.
    button->setState(state);
    return true;
}

bool toggleOn(juce::Component& c)
{
    auto* button = dynamic_cast<juce::Button*>(&c);
    if (button == nullptr)
        return false;
    // The toggle state can be set on a button that clicks do not toggle, so plain push buttons can
    // show "on" as well.
    button->setToggleState(true, juce::dontSendNotification);
    return true;
}

/** The window's peer: pointer events are fed to it as the windowing system would. */
juce::ComponentPeer* stagePeer = nullptr;

/** Moves the pointer to a point of c (pressed or not), through the window's peer. */
bool pointer(juce::Component& c, juce::Point<int> local, bool pressed)
{
    // The peer is known only from Gallery's constructor to its destructor. Outside that time no
    // pointer state can be reached.
    if (stagePeer == nullptr)
        return false;
    // The peer expects positions relative to its own component, the stage. For a widget placed at
    // 40, 40 the local point 10, 5 becomes 50, 45.
    auto const inPeer = stagePeer->getComponent().getLocalPoint(&c, local).toFloat();
    stagePeer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer,
                                pressed ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    return true;
}

bool hover(juce::Component& c)
{
    return pointer(c, c.getLocalBounds().getCentre(), false);
}

/** Presses on a slider's thumb, so that the value stays where it is. */
bool pressThumb(juce::Component& c)
{
    auto* slider = dynamic_cast<juce::Slider*>(&c);
    if (slider == nullptr)
        return false;
    // Pressing a linear slider beside its thumb would move the value to the pointer, so the press
    // goes to the position of the present value. A rotary slider is neither horizontal nor
    // vertical and keeps the centre.
    auto at = c.getLocalBounds().getCentre();
    if (slider->isHorizontal())
        at.x = juce::roundToInt(slider->getPositionOfValue(slider->getValue()));
    else if (slider->isVertical())
        at.y = juce::roundToInt(slider->getPositionOfValue(slider->getValue()));
    // The pointer first arrives with no button held and is pressed in a second event, as a real
    // mouse would do it. If the move fails, no press is sent.
    return pointer(c, at, false) && pointer(c, at, true);
}

// Some states share a name but are reached differently. hovered and pressed send real pointer
// events, and pressed works on sliders only; over and down set a button's state directly. normal
// and off both do nothing and differ in their caption.
State const normal{"normal", noSetup};
State const hovered{"hover", hover};
State const pressed{"down", pressThumb};
State const down{"down", [](juce::Component& c) { return buttonState(c, juce::Button::buttonDown); }};
State const over{"hover", [](juce::Component& c) { return buttonState(c, juce::Button::buttonOver); }};
State const disabled{"disabled", disable};
State const focused{"focused", focus};
State const on{"on", toggleOn};
State const off{"off", noSetup};

template <typename T>
std::unique_ptr<juce::Component> sized(std::unique_ptr<T> c, int w, int h)
{
    // Gallery sets only a widget's position, so the size has to be given here. A widget of size 0
    // would leave nothing to take a picture of.
    c->setSize(w, h);
    return c;
}

std::unique_ptr<juce::Drawable> earIcon()
{
    // A small vector icon drawn in black, so that the button recolours it.
    juce::Path p;
    // JUCE measures arc angles clockwise from the top, so -2.2 to 2.0 covers 4.2 of the 6.28
    // radians and leaves the opening at the bottom.
    p.addCentredArc(12, 12, 9, 10, 0, -2.2f, 2.0f, true);
    p.addEllipse(9, 9, 6, 6);
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath(p);
    // A DrawablePath is filled black unless told otherwise. The clear fill leaves just the
    // outline, 2.5 wide.
    d->setFill(juce::Colours::transparentBlack);
    d->setStrokeFill(juce::Colours::black);
    d->setStrokeType(juce::PathStrokeType(2.5f));
    return d;
}

// Returns the concrete type, so that a caller can still set colours or flags before sized() turns
// it into a plain Component.
std::unique_ptr<IconButton> iconButton(char const* glyph, int flags)
{
    auto b = std::make_unique<IconButton>("icon", "");
    b->setIconText(FontAwesome::glyph(glyph));
    b->setFlags(flags);
    return b;
}

/** A slider of a style, with a value (and range values for the multi-value styles). */
std::unique_ptr<juce::Component> slider(juce::Slider::SliderStyle style, int w, int h)
{
    auto s = std::make_unique<juce::Slider>(style, juce::Slider::NoTextBox);
    s->setRange(0.0, 1.0);
    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical ||
        style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical)
    {
        // A three-value slider keeps its middle value between the outer two, which both start at
        // 0. The outer pair therefore goes in first; 0.6 then lies between 0.2 and 0.8 and is
        // kept.
        s->setMinAndMaxValues(0.2, 0.8, juce::dontSendNotification);
    }
    s->setValue(0.6, juce::dontSendNotification);
    return sized(std::move(s), w, h);
}

/** Draws a framework routine of the theme into a picture of its own. */
class Painted : public juce::Component
{
public:
    explicit Painted(std::function<void(juce::Graphics&, juce::Component&)> paintFunction)
        : paintWith(std::move(paintFunction))
    {}
    // Hands itself to the callback, which can then read the size, the enabled state and the theme
    // at the time of painting, when the widget is on the stage.
    void paint(juce::Graphics& g) override { paintWith(g, *this); }

private:
    std::function<void(juce::Graphics&, juce::Component&)> paintWith;
};

std::unique_ptr<juce::Component> painted(int w, int h, std::function<void(juce::Graphics&, juce::Component&)> f)
{
    return sized(std::make_unique<Painted>(std::move(f)), w, h);
}

DarkTheme& themeOf(juce::Component& c)
{
    // The cast is to a reference, so it throws std::bad_cast when the component is under a theme
    // that is not a DarkTheme. Use it only in pictures drawn under the default look.
    return dynamic_cast<DarkTheme&>(c.getLookAndFeel());
}

/** A menu bar with two menus. */
class DemoMenuBarModel : public juce::MenuBarModel
{
public:
    juce::StringArray getMenuBarNames() override { return {"File", "Edit", "Help"}; }
    juce::PopupMenu getMenuForIndex(int, juce::String const&) override { return {}; }
    void menuItemSelected(int, int) override {}
};

class MenuBar : public juce::Component
{
public:
    MenuBar() : bar(&model) { addAndMakeVisible(bar); }
    void resized() override { bar.setBounds(getLocalBounds()); }
    // Declared before bar, which is given its address: the model is built first and destroyed
    // last.
    DemoMenuBarModel model;
    juce::MenuBarComponent bar;
};

class TitleBar : public juce::DocumentWindow
{
public:
    // The last argument keeps the window off the desktop, so it can be a child of the stage like
    // any other widget. Without the native title bar the theme draws the bar, and it appears in
    // the snapshot.
    TitleBar() : juce::DocumentWindow("Quellum 3 - a window title", juce::Colour(0xFF3E424C), allButtons, false)
    {
        setUsingNativeTitleBar(false);
    }
    void closeButtonPressed() override {}
};

/** A steel-themed picture: the widget on the steel background, under a theme of its own. */
class SteelPanel : public juce::Component
{
public:
    SteelPanel(std::unique_ptr<juce::Component> widget, int margin) : content(std::move(widget))
    {
        setLookAndFeel(&theme);
        addAndMakeVisible(*content);
        // Takes the widget's size as it is now, so the widget must be sized before it is handed
        // over. A button of 94 by 24 with a margin of 8 gives a panel of 110 by 40.
        setSize(content->getWidth() + 2 * margin, content->getHeight() + 2 * margin);
        content->setTopLeftPosition(margin, margin);
    }
    ~SteelPanel() override
    {
        // A theme must not be destroyed while a component still uses it. The widget goes first,
        // then the panel lets go of theme, and only after this body is the member itself
        // destroyed.
        content.reset();
        setLookAndFeel(nullptr);
    }
    void paint(juce::Graphics& g) override { theme.paintBackground(g, getWidth(), getHeight()); }
    juce::Component& widget() { return *content; }

private:
    SteelTheme theme;
    std::unique_ptr<juce::Component> content;
};

std::unique_ptr<juce::Component> steel(std::unique_ptr<juce::Component> widget, int margin = 8)
{
    return std::make_unique<SteelPanel>(std::move(widget), margin);
}

/** A state reached on the steel panel's widget. */
State onWidget(State const& state)
{
    // The setup is copied into the new state, so the source may be a temporary. Only the setup is
    // redirected to the inner widget: stateReached() is still given the panel.
    return {state.name, [setup = state.setup](juce::Component& c) {
                auto* panel = dynamic_cast<SteelPanel*>(&c);
                return panel != nullptr && setup(panel->widget());
            }};
}

// A list of one has to be written std::vector<State>{normal}, because bare braces around one state
// could also mean the overload for a single State.
std::vector<State> onWidget(std::vector<State> const& states)
{
    std::vector<State> result;
    for (auto const& s : states)
        result.push_back(onWidget(s));
    return result;
}

/** The preferences page as the editor shows it: a property editor over its own container. */
class PreferencesPage : public juce::Component
{
public:
    PreferencesPage() : editor(juce::translate("Preferences"), &container)
    {
        using Choices = std::vector<morvane::MultipleChoiceBase::Choice>;
        // The ids tie the stored values to the rows: each one set here appears again below as the
        // first argument of the row that shows it. A new row with a value needs both. The header
        // and the button have nothing stored here and use negative ids.
        container.setProperty(0x1003, morvane::editing::UILanguage::German, false);
        container.setProperty(0x1002, true, false);
        container.setProperty(0x1004, std::string("Vocal booth"), false);
        editor.addProperty(std::make_shared<morvane::HeaderRepresentation>(-1, "User Interface Settings"));
        editor.addProperty(std::make_shared<morvane::MultipleChoiceRepresentation<morvane::editing::UILanguage>>(
            0x1003, "UI language",
            Choices{{0, "English (US)"}, {1, "German (DE)"}, {2, "French (FR)"}, {7, "Japanese (JP)"}}));
        editor.addProperty(std::make_shared<morvane::MultipleChoiceRepresentation<bool>>(
            0x1002, "Show tooltips", Choices{{0, "No"}, {1, "Yes"}}));
        editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(0x1004, "Room name"));
        editor.addProperty(std::make_shared<morvane::ButtonRepresentation>(-2, FontAwesomeIcons::SEARCH, nullptr));
        addAndMakeVisible(editor);
        setSize(600, 260);
        // The page has no resized(), so the editor is laid out this once, after setSize has given
        // the page its bounds.
        editor.setBounds(getLocalBounds());
    }

private:
    // Declared before editor, which is given its address, so the container outlives it.
    morvane::PropertyContainer container;
    PropertyEditor editor;
};

/** The editor's header bar over a processor of the plug-in (no model, no preset folders),
    as the editor shows it: logo, title, undo and redo, the preset browser, A/B and the menu. */
class HeaderPage : public juce::Component
{
public:
    explicit HeaderPage(juce::String const& trackName)
    {
        // No preset folders: the gallery never touches the user's data folder.
        static morvane::platform::FolderRoots const noFolders{};
        // Set before the processor is built, so that its constructor already runs without preset
        // folders. noFolders is static, which keeps the address valid after the constructor
        // returns.
        morvane::platform::setRootsForTesting(&noFolders);
        processor = std::make_unique<morvane::audio::QuellumProcessor>(juce::File());
        // An empty name leaves both track properties alone, which is the "header-bar" picture.
        // With a name the colour is set as well, for "header-bar-with-track".
        if (trackName.isNotEmpty())
        {
            processor->setProperty(morvane::ProcessorWrapper::trackNamePropertyId, trackName.toStdString(), false);
            processor->setProperty(morvane::ProcessorWrapper::trackColourPropertyId, 0xFF40A0FFu, false);
        }
        ui = std::make_unique<EmptyUI>(processor.get());
        ui->setSize(760, 60);
        addAndMakeVisible(*ui);
        header.attach(ui.get());
        ui->addAndMakeVisible(header);
        header.setBounds(0, 0, 760, morvane::ProcessorHeaderComponent::headerHeight);
        setSize(760, morvane::ProcessorHeaderComponent::headerHeight);
    }
    ~HeaderPage() override
    {
        // Cuts the links in both directions while header and ui still exist. The members are then
        // destroyed in reverse order: header, ui, and last the processor that ui was made for.
        ui->removeChildComponent(&header);
        header.attach(nullptr);
    }

private:
    class EmptyUI : public morvane::audio::ProcessorUI
    {
    public:
        using ProcessorUI::ProcessorUI;
        // Detaches here and not later, because after this destructor the object is no longer an
        // EmptyUI and virtual calls would reach the base class.
        ~EmptyUI() override { detachFromProcessor(); }
        void updateParameterControls() override {}
    };

    std::unique_ptr<morvane::audio::QuellumProcessor> processor;
    std::unique_ptr<EmptyUI> ui;
    morvane::ProcessorHeaderComponent header;
};

/** The save dialog's file browser over a folder of three presets and a subfolder, on the
    dialog window's background, with a name typed. */
class FileBrowserPage : public juce::Component
{
public:
    FileBrowserPage()
    {
        // The folder and its files have to exist before the browser is made on it. The presets
        // hold only a stub, as the picture shows their names and not their content.
        folder.createDirectory();
        folder.getChildFile("Rooms").createDirectory();
        for (auto const* name : {"Small room.xml", "Hall.xml", "Voice-over.xml"})
            folder.getChildFile(name).replaceWithText("<preset/>");
        browser = std::make_unique<juce::FileBrowserComponent>(
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, folder, &filter,
            nullptr);
        browser->setFileName("My small room");
        addAndMakeVisible(*browser);
        // setSize calls resized(), which uses browser without a test, so the browser must exist by
        // now.
        setSize(520, 320);
    }

    ~FileBrowserPage() override
    {
        // The browser is destroyed before the folder it shows is deleted.
        browser.reset();
        folder.deleteRecursively();
    }

    void resized() override { browser->setBounds(getLocalBounds().reduced(8)); }

    void paint(juce::Graphics& g) override { g.fillAll(findColour(juce::ResizableWindow::backgroundColourId)); }

private:
    // The folder has a fixed name and is removed with everything in it by the destructor, so
    // nothing else should be kept there. folder and filter stand before browser, which is given
    // both, and so outlive it.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("quellum-gallery-presets");
    juce::WildcardFileFilter filter{"*.xml", "*", "Presets"};
    std::unique_ptr<juce::FileBrowserComponent> browser;
};

/** The whole editor at its opening size over a processor of the plug-in (no model, no preset
    folders), in Voice or Other mode with the emphasis bands shown. */
class EditorPage : public juce::Component
{
public:
    explicit EditorPage(float processingMode)
    {
        static morvane::platform::FolderRoots const noFolders{};
        morvane::platform::setRootsForTesting(&noFolders);
        processor = std::make_unique<morvane::audio::QuellumProcessor>(juce::File());
        // Both parameters are set before the editor is made, so that it is built on a processor
        // already in the wanted mode.
        processor->setParameterValue(morvane::audio::Dereverberation::processingModeIndex, processingMode, nullptr,
                                     false);
        processor->setParameterValue(morvane::audio::Dereverberation::enableEmphasisFilterIndex, 1.0f, nullptr, false);
        ui = std::make_unique<morvane::audio::QuellumUI>(processor.get());
        addAndMakeVisible(*ui);
        // The page follows the size the editor has after its construction instead of giving it
        // one.
        setSize(ui->getWidth(), ui->getHeight());
    }

private:
    // Declared before ui, so the editor is destroyed before the processor it was made for.
    std::unique_ptr<morvane::audio::QuellumProcessor> processor;
    std::unique_ptr<morvane::audio::QuellumUI> ui;
};

/** The product editor's three scales around an empty plot. */
class AxesPage : public juce::Component
{
public:
    AxesPage()
    {
        level.setTitle("Spectral level (dB)");
        level.setRange(-80, 0);
        emphasis.setOrientation(Axis::right);
        emphasis.setTitle("Emphasis filter (dB)");
        emphasis.setRange(-12, 12);
        frequency.setOrientation(Axis::below);
        frequency.setValueMapping(std::make_shared<morvane::LogarithmicValueMapping>());
        frequency.setTitle("Frequency (Hz)");
        // A logarithmic scale cannot contain 0, so this range has to start above it.
        frequency.setRange(20, 24000);
        amplitude.setOrientation(Axis::above);
        amplitude.setMarkerMode(Axis::decibelMarkers);
        amplitude.setTitle("Amplitude");
        amplitude.setRange(-1, 1);
        for (auto* axis : {&level, &emphasis, &frequency, &amplitude})
            addAndMakeVisible(axis);
        setSize(560, 320);
        // The axes surround the rectangle that paint() fills, x 44 to 516 and y 45 to 261. The
        // vertical axes run from y 28 to 278, 17 beyond it at both ends; the horizontal ones run
        // from x 28 to 528. When a bound changes here, the numbers in paint() have to follow.
        amplitude.setBounds(28, 0, 500, 42);
        level.setBounds(0, 28, 44, 250);
        emphasis.setBounds(516, 28, 44, 250);
        frequency.setBounds(28, 278 - 17, 500, 42);
    }
    void paint(juce::Graphics& g) override
    {
        if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()))
            theme->paintBackground(g, getWidth(), getHeight());
        g.setColour(findColour(BaseTheme::curveEditorBackgroundColourId));
        g.fillRect(44, 45, 472, 216);
        g.setColour(findColour(BaseTheme::curveEditorGridColourId));
        // Marker positions are used as fractions of the axis: 0 draws at x 45 and 1 at x 511. In
        // the loop for the level they count upwards, so 0.5 draws at 261 - 108 = 153.
        for (float p : frequency.getCurrentMarkerPositions())
            g.drawVerticalLine(juce::roundToInt(45 + p * 466), 45.0f, 261.0f);
        for (float p : level.getCurrentMarkerPositions())
            g.drawHorizontalLine(juce::roundToInt(261 - p * 216), 44.0f, 516.0f);
    }

private:
    Axis level, emphasis, frequency, amplitude;
};

std::unique_ptr<juce::Component> steelSlider(juce::Slider::SliderStyle style, int w, int h)
{
    auto s = std::make_unique<juce::Slider>(style, juce::Slider::NoTextBox);
    s->setRange(0.0, 1.0);
    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
        s->setMinAndMaxValues(0.2, 0.8, juce::dontSendNotification);
    s->setValue(0.6, juce::dontSendNotification);
    // The size is set before the slider goes to steel(), because SteelPanel measures its widget in
    // its constructor.
    s->setSize(w, h);
    return s;
}

void addToolkitPages(std::vector<Entry>& list)
{
    using S = juce::Slider;
    const State steelDown{"down", [](juce::Component& c) { return buttonState(c, juce::Button::buttonDown); }};
    const State steelOn{"on", toggleOn};
    const State steelDisabled{"disabled", disable};
    const State steelFocused{"focused", focus};

    // These entries produce a SteelPanel and not the widget itself, so their states go through
    // onWidget(). Unwrapped, a setup such as toggleOn would be given the panel, find no button and
    // fail.
    list.push_back({"steel-text-button",
                    [] {
                        auto b = std::make_unique<juce::TextButton>("OK");
                        b->setSize(94, 24);
                        return steel(std::move(b));
                    },
                    onWidget({normal, hovered, steelDown, steelFocused, steelDisabled})});
    list.push_back({"steel-toggle",
                    [] {
                        auto b = std::make_unique<juce::ToggleButton>("Estimate");
                        b->setSize(120, 24);
                        return steel(std::move(b));
                    },
                    onWidget({normal, steelOn, hovered, steelDisabled})});
    list.push_back({"steel-toggle-no-text",
                    [] {
                        auto b = std::make_unique<juce::ToggleButton>();
                        b->setSize(24, 24);
                        return steel(std::move(b));
                    },
                    onWidget({normal, steelOn})});
    list.push_back({"steel-radio",
                    [] {
                        auto b = std::make_unique<juce::ToggleButton>("Voice");
                        b->setRadioGroupId(1);
                        b->setSize(120, 24);
                        return steel(std::move(b));
                    },
                    onWidget({normal, steelOn, steelDisabled})});
    list.push_back({"steel-linear-horizontal", [] { return steel(steelSlider(S::LinearHorizontal, 180, 28)); },
                    onWidget({normal, hovered, pressed, steelDisabled})});
    list.push_back({"steel-linear-vertical", [] { return steel(steelSlider(S::LinearVertical, 28, 120)); },
                    onWidget({normal, steelDisabled})});
    list.push_back({"steel-two-value", [] { return steel(steelSlider(S::TwoValueHorizontal, 180, 28)); },
                    onWidget({normal, steelDisabled})});
    list.push_back({"steel-three-value", [] { return steel(steelSlider(S::ThreeValueVertical, 32, 120)); },
                    onWidget(std::vector<State>{normal})});
    list.push_back({"steel-rotary", [] { return steel(steelSlider(S::RotaryHorizontalVerticalDrag, 64, 64)); },
                    onWidget({normal, hovered, steelFocused, steelDisabled})});
    list.push_back({"steel-group",
                    [] {
                        auto group = std::make_unique<juce::GroupComponent>("group", "Early reflections");
                        group->setSize(220, 90);
                        return steel(std::move(group));
                    },
                    onWidget(std::vector<State>{normal})});
    // With a margin of 0 the picture is just the header, 520 by 40. normal needs no onWidget()
    // here, since its setup does nothing with the component it gets.
    list.push_back({"steel-header",
                    [] {
                        return steel(painted(520, 40,
                                             [](juce::Graphics& g, juce::Component& c) {
                                                 // Asks for BaseTheme directly, because themeOf()
                                                 // accepts a DarkTheme only.
                                                 if (auto* theme = dynamic_cast<BaseTheme*>(&c.getLookAndFeel()))
                                                     theme->paintHeaderBackground(g, c.getWidth(), 40, 400, "Quellum 3",
                                                                                  "", {});
                                             }),
                                     0);
                    },
                    {normal}});
    list.push_back({"about-box",
                    [] {
                        auto about = std::make_unique<AboutDialog>();
                        about->getNameLabel().setText("Quellum 3", juce::dontSendNotification);
                        about->setVersion(morvane::quellumVersion);
                        return std::unique_ptr<juce::Component>(std::move(about));
                    },
                    {normal}});
    list.push_back({"preferences", [] { return std::make_unique<PreferencesPage>(); }, {normal}});
    list.push_back({"file-browser", [] { return std::make_unique<FileBrowserPage>(); }, {normal}});
    // The window is put on the stage as a child and not run modally, so it waits for no answer. An
    // AlertWindow lays itself out around its text and buttons, so it is given no size here.
    list.push_back({"language-notice",
                    [] {
                        auto notice = std::make_unique<juce::AlertWindow>(
                            "Language changed", "The language will be changed when you restart your host application.",
                            juce::MessageBoxIconType::InfoIcon);
                        notice->addButton("OK", 1);
                        return std::unique_ptr<juce::Component>(std::move(notice));
                    },
                    {normal}});
    list.push_back({"axes", [] { return std::make_unique<AxesPage>(); }, {normal}});
    list.push_back({"header-bar", [] { return std::make_unique<HeaderPage>(juce::String()); }, {normal}});
    list.push_back({"header-bar-with-track", [] { return std::make_unique<HeaderPage>("Vocals"); }, {normal}});
    // The argument is the value of the processing mode: 0 for Voice and 1 for Other, the same
    // numbers that parseMode() returns for a command line.
    list.push_back({"editor-voice", [] { return std::make_unique<EditorPage>(0.0f); }, {normal}});
    list.push_back({"editor-other", [] { return std::make_unique<EditorPage>(1.0f); }, {normal}});
}

/** The editor's plot: four emphasis bands over a measured spectrum and its reverb profile,
    the piano strip, and the shading above half of a 32 kHz rate. */
std::unique_ptr<juce::Component> curveEditor()
{
    auto editor = std::make_unique<EqualizerCurveEditor>();
    editor->setSize(560, 280);
    editor->showKeyboard = true;
    editor->horizontalGridStep = 0.125f;
    editor->gainRange = {-8.0f, 8.0f};
    // Half of this rate is 16000 Hz, below the plot's end at 20000 Hz, so there is a stretch left
    // for the shading. At 48000 Hz, half the rate would lie beyond the plot.
    editor->sampleRate = 32000.0;
    editor->setFrequencyRange({20.0f, 20000.0f});

    // A speech-like spectrum: falling above a few hundred hertz, with formant ripples.
    morvane::audio::Signal32 input(1, 1024);
    morvane::audio::Signal32 profile(1, 1024);
    for (int b = 0; b < 1024; ++b)
    {
        // The 1024 bins share 0 to 16000 Hz, 15.625 Hz each, and f is a bin's centre: 7.8 Hz for
        // the first and about 15992 Hz for the last.
        double const f = (b + 0.5) * 16000.0 / 1024.0;
        // At 400 Hz the envelope has fallen to half its start, 0.25; at 4000 Hz it is 0.5 / (1 +
        // 25.1), about 0.019.
        double const envelope = 0.5 / (1.0 + std::pow(f / 400.0, 1.4));
        // Both sines stay within -1 to 1, so the ripple stays within 0.4 to 1.6 and the magnitudes
        // remain above zero.
        double const ripple = 1.0 + 0.6 * std::sin(b * 0.37) * std::sin(b * 0.051);
        input.getChannel(0)[b] = float(envelope * ripple);
        // 0.4 is also the lowest the ripple can reach, so the profile never rises above the
        // spectrum.
        profile.getChannel(0)[b] = float(0.4 * envelope);
    }
    // The two curves use opposite colours of the pair: this one has a clear first colour and the
    // spectrum's fill last, the profile has its own colour first and a clear last one. Together
    // they show both ways of drawing a curve.
    editor->setMagnitudesCurve(0, input, editor->levelRange, 32000.0, juce::Colours::transparentBlack,
                               juce::Colour(Palette::inputSpectrumFill));
    editor->setMagnitudesCurve(2, profile, editor->levelRange, 32000.0, juce::Colour(Palette::reverbProfile),
                               juce::Colours::transparentBlack);

    using Band = EqualizerCurveEditor::BandDefinition;
    auto const band = [](int type, float frequency, float gain, float bandwidth, float slope, bool fixed,
                         juce::Colour colour) {
        Band b;
        b.type = type;
        b.frequency = frequency;
        b.gain = gain;
        b.bandwidth = bandwidth;
        b.slope = slope;
        b.slopeFixed = fixed;
        b.colour = colour;
        return b;
    };
    // The gains, from -4 to 5, lie inside the gainRange set above. The slope is fixed for the two
    // peaks and free for the two shelves. selectBands() relies on bands 1 to 3 being present.
    editor->setBand(0, band(EqualizerCurveEditor::lowShelf, 120.0f, -4.0f, 1.0f, 12.0f, false,
                            juce::Colour(Palette::emphasisBands[0])));
    editor->setBand(
        1, band(EqualizerCurveEditor::peak, 700.0f, 3.0f, 1.5f, 12.0f, true, juce::Colour(Palette::emphasisBands[1])));
    editor->setBand(2, band(EqualizerCurveEditor::peak, 2500.0f, -2.5f, 1.0f, 12.0f, true,
                            juce::Colour(Palette::emphasisBands[2])));
    editor->setBand(3, band(EqualizerCurveEditor::highShelf, 8000.0f, 5.0f, 1.0f, 18.0f, false,
                            juce::Colour(Palette::emphasisBands[3])));
    return editor;
}

/** Several bands selected with the multiple selection, the high shelf active. */
bool selectBands(juce::Component& c)
{
    auto* editor = dynamic_cast<EqualizerCurveEditor*>(&c);
    if (editor == nullptr)
        return false;
    // Bands 1 and 2 are marked directly. Band 3 is then pressed with shift held, so the editor's
    // own mouse code adds it to the selection and makes it the active band.
    editor->multiSelect = true;
    for (int id : {1, 2})
        editor->getHandle(id).selected = true;
    // A copy, so the position can still be read if the editor rebuilds its handles. findHandle(3)
    // is not tested for null: this setup is only for an editor that has a band 3.
    auto handle = *editor->findHandle(3);
    // Calls the editor directly and not through the stage's peer. No real button is held, so there
    // is no release to send afterwards.
    editor->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                                       editor->toPixels(handle.position), juce::ModifierKeys::shiftModifier, 1.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, editor, editor, juce::Time::getCurrentTime(),
                                       editor->toPixels(handle.position), juce::Time::getCurrentTime(), 1, false));
    editor->updateHandles();
    editor->repaint();
    // Asks the editor whether it took the press as an addition to the selection. false becomes a
    // failure in Gallery::next(), though the picture is still taken.
    return editor->getActiveBand() == 3 && editor->findHandle(1)->selected && editor->findHandle(3)->selected;
}

void addCurveEditorPages(std::vector<Entry>& list)
{
    list.push_back({"curve-editor", curveEditor, {normal, State{"selected", selectBands}}});
}

// Builds factories only; no widget exists until Gallery::next() calls make. The order here is the
// order of the run and of the rows on the contact sheet. Each name should be used once, because
// files are named after it and contactSheet() joins neighbouring pictures of the same name into
// one row.
std::vector<Entry> entries()
{
    using S = juce::Slider;
    std::vector<Entry> list;

    list.push_back({"text-button",
                    [] {
                        auto b = std::make_unique<juce::TextButton>("Button");
                        b->setClickingTogglesState(true);
                        return sized(std::move(b), 110, 28);
                    },
                    {normal, over, down, on, disabled, focused}});
    list.push_back({"segmented-buttons",
                    [] {
                        auto group = std::make_unique<juce::Component>();
                        char const* names[] = {"Undo", "Redo", "A", "B"};
                        int x = 0;
                        for (int i = 0; i < 4; ++i)
                        {
                            auto* b = new juce::TextButton(names[i]);
                            // The first button is joined on its right only, the last on its left
                            // only and the two between on both sides. Steps of 48 for buttons 48
                            // wide leave no gap, so the group ends as one strip of 192.
                            b->setConnectedEdges((i > 0 ? juce::Button::ConnectedOnLeft : 0) |
                                                 (i < 3 ? juce::Button::ConnectedOnRight : 0));
                            b->setBounds(x, 0, 48, 24);
                            x += 48;
                            group->addAndMakeVisible(b);
                        }
                        return sized(std::move(group), x, 24);
                    },
                    {normal}});
    list.push_back({"tick-box",
                    [] { return sized(std::make_unique<juce::ToggleButton>("Estimate reverb time"), 180, 24); },
                    {off, on, over, down, disabled, focused}});
    list.push_back({"radio-button",
                    [] {
                        auto b = std::make_unique<juce::ToggleButton>("Voice");
                        // The group id is what makes a ToggleButton a radio button, and the theme
                        // can read it when drawing.
                        b->setRadioGroupId(1);
                        return sized(std::move(b), 120, 24);
                    },
                    {off, on, over, disabled}});
    list.push_back({"power-toggle",
                    [] { return sized(std::make_unique<juce::ToggleButton>(""), 28, 24); },
                    {off, on, over, down, disabled, focused}});
    list.push_back({"icon-button",
                    [] { return sized(iconButton(FontAwesomeIcons::CHEVRON_RIGHT, IconButton::showIcon), 24, 24); },
                    {normal, over, down, on, disabled}});
    list.push_back({"icon-text-button",
                    [] {
                        auto b = std::make_unique<IconButton>("Learn", "");
                        b->setButtonText("Learn");
                        b->setIconDrawable(earIcon());
                        b->setFlags(IconButton::showIcon | IconButton::showText);
                        b->setColour(juce::TextButton::textColourOffId, juce::Colours::black);
                        b->setColour(juce::TextButton::textColourOnId, juce::Colours::black);
                        return sized(std::move(b), 110, 28);
                    },
                    {normal, over, down, on, disabled}});
    list.push_back({"glyph-only-button",
                    [] {
                        auto b = iconButton(FontAwesomeIcons::EYE, IconButton::noBackground);
                        b->setColour(juce::TextButton::textColourOffId, juce::Colour(DarkTheme::controlArgb));
                        return sized(std::move(b), 28, 24);
                    },
                    {normal, over, down, on, disabled}});
    list.push_back({"drop-down-button",
                    [] {
                        auto b = iconButton(FontAwesomeIcons::SEARCH, IconButton::showIcon | IconButton::dropDownZone);
                        return sized(std::move(b), 48, 24);
                    },
                    {normal, over, disabled}});
    list.push_back({"scrollbar-vertical",
                    [] {
                        auto s = std::make_unique<juce::ScrollBar>(true);
                        // The limits go in before the current range, which a ScrollBar confines to
                        // them; they start as 0 to 1. The thumb then covers 30 to 55 of 100.
                        s->setRangeLimits(0.0, 100.0);
                        s->setCurrentRange(30.0, 25.0);
                        return sized(std::move(s), 20, 140);
                    },
                    {normal, hovered, disabled}});
    list.push_back({"scrollbar-horizontal",
                    [] {
                        auto s = std::make_unique<juce::ScrollBar>(false);
                        s->setRangeLimits(0.0, 100.0);
                        s->setCurrentRange(10.0, 40.0);
                        return sized(std::move(s), 160, 20);
                    },
                    {normal, hovered, disabled}});
    list.push_back({"combo-box",
                    [] {
                        auto c = std::make_unique<juce::ComboBox>();
                        // The ids count up from the second argument, so "English" has id 1. A
                        // ComboBox uses 0 for "nothing selected", so the count must not start
                        // there.
                        c->addItemList({"English", "Deutsch", "Français"}, 1);
                        c->setSelectedId(1, juce::dontSendNotification);
                        return sized(std::move(c), 140, 24);
                    },
                    {normal, focused, disabled}});
    list.push_back({"progress-bar",
                    [] {
                        // ProgressBar keeps a reference to this number and reads it later, so it
                        // must outlive the lambda.
                        static double value = 0.35;
                        auto p = std::make_unique<juce::ProgressBar>(value);
                        p->setPercentageDisplay(true);
                        return sized(std::move(p), 160, 20);
                    },
                    {normal}});
    list.push_back({"progress-bar-indeterminate",
                    [] {
                        // A value outside 0 to 1 makes a ProgressBar draw its moving,
                        // indeterminate form.
                        static double value = -1.0;
                        auto p = std::make_unique<juce::ProgressBar>(value);
                        p->setPercentageDisplay(false);
                        return sized(std::move(p), 160, 20);
                    },
                    {normal}});
    list.push_back({"slider-horizontal",
                    [] { return slider(S::LinearHorizontal, 160, 28); },
                    {normal, hovered, pressed, focused, disabled}});
    list.push_back({"slider-vertical",
                    [] { return slider(S::LinearVertical, 28, 120); },
                    {normal, hovered, pressed, focused, disabled}});
    list.push_back({"slider-rotary",
                    [] { return slider(S::RotaryHorizontalVerticalDrag, 64, 64); },
                    {normal, hovered, pressed, focused, disabled}});
    // A "down" state here would need a setup of its own: pressThumb() aims at getValue(), and a
    // two-value slider has no thumb there.
    list.push_back(
        {"slider-two-value", [] { return slider(S::TwoValueHorizontal, 160, 28); }, {normal, hovered, disabled}});
    list.push_back(
        {"slider-three-value", [] { return slider(S::ThreeValueVertical, 28, 120); }, {normal, hovered, disabled}});
    list.push_back({"popup-menu",
                    [] {
                        // A real popup menu opens in a window of its own, so the theme's menu
                        // routines are called directly on a plain component.
                        return painted(190, 4 + 5 * 22, [](juce::Graphics& g, juce::Component& c) {
                            auto& theme = themeOf(c);
                            theme.drawPopupMenuBackground(g, c.getWidth(), c.getHeight());
                            struct Item
                            {
                                char const* text;
                                bool separator, active, highlighted, ticked, sub;
                            };
                            // Each row brings out one case of the drawing routine: a submenu, a
                            // highlighted row with its shortcut, a separator, a tick, and an
                            // inactive row.
                            Item const items[] = {{"Load preset", false, true, false, false, true},
                                                  {"Save preset", false, true, true, false, false},
                                                  {"", true, true, false, false, false},
                                                  {"Tooltips", false, true, false, true, false},
                                                  {"Paste settings", false, false, false, false, false}};
                            // The rows start at y 2, 24, 46, 56 and 78 and end at 100, since the
                            // separator takes 10 and not 22. That fits the picture's height of
                            // 114.
                            int y = 2;
                            for (auto const& item : items)
                            {
                                int const h = item.separator ? 10 : 22;
                                theme.drawPopupMenuItem(g, {2, y, c.getWidth() - 4, h}, item.separator, item.active,
                                                        item.highlighted, item.ticked, item.sub, item.text,
                                                        item.highlighted ? "Ctrl+S" : "", nullptr, nullptr);
                                y += h;
                            }
                        });
                    },
                    {normal}});
    list.push_back({"menu-bar",
                    [] {
                        return painted(180, 24, [](juce::Graphics& g, juce::Component& c) {
                            auto& theme = themeOf(c);
                            // This bar is never shown. It exists because the theme's routines ask
                            // for a menu bar component to draw for.
                            MenuBar bar;
                            // A component counts as disabled when its parent is. This carries the
                            // picture's "disabled" state through to bar.bar, which the theme is
                            // given.
                            bar.setEnabled(c.isEnabled());
                            theme.drawMenuBarBackground(g, c.getWidth(), c.getHeight(), false, bar.bar);
                            char const* names[] = {"File", "Edit", "Help"};
                            for (int i = 0; i < 3; ++i)
                            {
                                // Restores origin and clip at the end of each turn. setOrigin adds
                                // to the present origin, so without this the third item would
                                // start at 0 + 60 + 120 = 180 instead of 120.
                                juce::Graphics::ScopedSaveState save(g);
                                g.setOrigin(i * 60, 0);
                                g.reduceClipRegion(0, 0, 60, 24);
                                theme.drawMenuBarItem(g, 60, 24, i, names[i], i == 1, false, true, bar.bar);
                            }
                        });
                    },
                    {normal, disabled}});
    list.push_back({"window-title-bar", [] { return sized(std::make_unique<TitleBar>(), 320, 60); }, {normal}});
    list.push_back({"group",
                    [] {
                        auto g = std::make_unique<juce::GroupComponent>("group", "Emphasis");
                        return sized(std::move(g), 180, 90);
                    },
                    {normal}});
    list.push_back({"table-header",
                    [] {
                        auto h = std::make_unique<juce::TableHeaderComponent>();
                        // The second argument is the column's id, which must not be 0.
                        // setSortColumnId below refers to it, so the sort arrow belongs to "Name".
                        // The widths add up to 280 of 300, which leaves some bare header at the
                        // right.
                        h->addColumn("Name", 1, 110);
                        h->addColumn("Folder", 2, 90);
                        h->addColumn("Date", 3, 80);
                        h->setSortColumnId(1, true);
                        return sized(std::move(h), 300, 24);
                    },
                    {normal}});
    list.push_back({"table-header-column",
                    [] {
                        return painted(300, 24, [](juce::Graphics& g, juce::Component& c) {
                            auto& theme = themeOf(c);
                            // Serves only as the argument the theme's routines expect. The pointer
                            // cannot hover over and press two columns at once, so the flags below
                            // draw the second column as hovered and the third as pressed. The
                            // first is sorted forwards and the others backwards.
                            juce::TableHeaderComponent header;
                            header.setSize(300, 24);
                            theme.drawTableHeaderBackground(g, header);
                            char const* names[] = {"Normal", "Hovered", "Pressed"};
                            for (int i = 0; i < 3; ++i)
                            {
                                juce::Graphics::ScopedSaveState save(g);
                                g.setOrigin(i * 100, 0);
                                // Each column is 99 by 23 within a cell of 100 by 24, so a line of
                                // the header's background stays visible to its right and below it.
                                g.reduceClipRegion(0, 0, 99, 23);
                                theme.drawTableHeaderColumn(g, header, names[i], i + 1, 99, 23, i == 1, i == 2,
                                                            i == 0 ? juce::TableHeaderComponent::sortedForwards
                                                                   : juce::TableHeaderComponent::sortedBackwards);
                            }
                        });
                    },
                    {normal}});
    list.push_back({"toolbar",
                    [] {
                        auto t = std::make_unique<juce::Toolbar>();
                        return sized(std::move(t), 240, 32);
                    },
                    {normal}});
    list.push_back({"tabs",
                    [] {
                        auto t = std::make_unique<juce::TabbedButtonBar>(juce::TabbedButtonBar::TabsAtTop);
                        // An insert position of -1 appends the tab, so the positions are 0 for
                        // "Voice" and 1 for "Other", and index 0 below selects "Voice".
                        t->addTab("Voice", juce::Colour(DarkTheme::panelArgb), -1);
                        t->addTab("Other", juce::Colour(DarkTheme::panelArgb), -1);
                        t->setCurrentTabIndex(0, false);
                        return sized(std::move(t), 200, 28);
                    },
                    {normal}});
    list.push_back({"label-and-editor",
                    [] {
                        auto c = std::make_unique<juce::Component>();
                        auto* label = new juce::Label("label", "Reverb time");
                        label->setBounds(0, 0, 100, 24);
                        auto* editor = new juce::TextEditor("editor");
                        editor->setText("1.50 s", false);
                        editor->setBounds(104, 0, 80, 24);
                        c->addAndMakeVisible(label);
                        c->addAndMakeVisible(editor);
                        return sized(std::move(c), 184, 24);
                    },
                    {normal}});
    list.push_back({"panel-background",
                    [] {
                        return painted(200, 80, [](juce::Graphics& g, juce::Component& c) {
                            themeOf(c).paintBackground(g, c.getWidth(), c.getHeight());
                        });
                    },
                    {normal}});
    list.push_back({"header",
                    [] {
                        return painted(520, 40, [](juce::Graphics& g, juce::Component& c) {
                            themeOf(c).paintHeaderBackground(g, c.getWidth(), 40, 400, "Quellum 3", "", {});
                        });
                    },
                    {normal}});
    list.push_back({"header-with-track",
                    [] {
                        return painted(520, 40, [](juce::Graphics& g, juce::Component& c) {
                            themeOf(c).paintHeaderBackground(g, c.getWidth(), 40, 400, "Quellum 3", "Vocals",
                                                             juce::Colour(0xFF40A0FF));
                        });
                    },
                    {normal}});
    addToolkitPages(list);
    addCurveEditorPages(list);
    return list;
}

/** Checks the conditions a state needs once its events have arrived. */
bool stateReached(juce::Component& c, juce::String const& state)
{
    if (state == "hover")
    {
        // Buttons are given their hover look by buttonState(), with no pointer over them, so
        // asking for the pointer would report a failure that is none.
        if (dynamic_cast<juce::Button*>(&c) != nullptr)
            return true;
        // true includes child components. For a steel picture c is the panel while the pointer is
        // over the widget inside it.
        return c.isMouseOverOrDragging(true);
    }
    // Children count here too, so a widget that passes the focus on to an inner component is
    // accepted.
    if (state == "focused")
        return c.hasKeyboardFocus(true);
    // The cast looks at c itself, so this check applies to a slider shown directly on the stage.
    // Buttons have their pressed look set without a mouse button.
    if (state == "down" && dynamic_cast<juce::Slider*>(&c) != nullptr)
        return c.isMouseButtonDown(true);
    return true;
}

/** The window everything is shown in, and the steps that fill it one picture at a time. */
class Gallery
{
public:
    Gallery()
    {
        stage.setOpaque(true);
        stage.setSize(640, 360);
        stage.setTopLeftPosition(20, 20);
        // A component has a peer only once it is on the desktop, so getPeer() must come after this
        // call.
        stage.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        stage.setVisible(true);
        stagePeer = stage.getPeer();
        list = entries();
    }

    ~Gallery()
    {
        // Cleared before the window goes, so pointer() refuses instead of using a peer that has
        // been destroyed.
        stagePeer = nullptr;
        stage.removeFromDesktop();
    }

    /** Shows the next widget state; stops the loop after the last. */
    void next()
    {
        // The run alternates: next() shows a widget and starts a timer, capture() takes the
        // picture, moves the indices on and posts next() again. Stopping the loop here is what
        // lets main() continue; nothing more is posted after it.
        if (entryIndex >= list.size())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        auto const& entry = list[entryIndex];
        auto const& state = entry.states[stateIndex];

        current = entry.make();
        stage.addAndMakeVisible(*current);
        // Placed 40 in from the corner of the stage, which keeps the point 1, 1, where capture()
        // parks the pointer, off the widget.
        current->setTopLeftPosition(40, 40);
        // A failed setup is noted, but the run goes on and the picture is taken all the same, so
        // one bad state does not hide the others.
        if (!state.setup(*current))
            fail(entry.name + " " + state.name + ": the state cannot be set");

        // Let the window, pointer and focus events arrive before the picture is taken.
        juce::Timer::callAfterDelay(120, [this] { capture(); });
    }

    std::vector<Shot> shots;
    juce::StringArray failures;

private:
    void fail(juce::String const& message) { failures.add(message); }

    void capture()
    {
        auto const& entry = list[entryIndex];
        auto const& state = entry.states[stateIndex];
        // Looked at before the snapshot and before the pointer moves away, since both the pointer
        // and the focus are lost further down.
        if (!stateReached(*current, state.name))
            fail(entry.name + " " + state.name + ": the state was not reached");

        // Paints the component into an image instead of copying the screen. The header bar, 760
        // wide, is therefore complete although the stage is only 640 wide.
        auto image = current->createComponentSnapshot(current->getLocalBounds(), true, 1.0f);
        shots.push_back({entry.name, state.name, image});

        // Release and move the pointer off the widget before it goes.
        pointer(stage, {1, 1}, false);
        // The widget goes before the indices move, and current is empty until next() fills it
        // again.
        current.reset();
        // After a widget's last state the count starts again at 0 for the next entry. For six
        // states, stateIndex runs from 0 to 5 and the step to 6 moves on.
        if (++stateIndex >= entry.states.size())
        {
            stateIndex = 0;
            ++entryIndex;
        }
        // Posted and not called directly, so the messages already waiting, such as those from the
        // pointer move, are handled first. It also lets this call return before the next widget is
        // made. The lambda holds this, so the Gallery must live until the loop has ended.
        juce::MessageManager::callAsync([this] { next(); });
    }

    class Stage : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override
        {
            if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()))
                theme->paintBackground(g, getWidth(), getHeight());
        }
    };

    Stage stage;
    // Filled once in the constructor and left unchanged, since next() and capture() index it
    // across separate messages.
    std::vector<Entry> list;
    size_t entryIndex = 0;
    size_t stateIndex = 0;
    // Declared after stage, so a widget still on show is destroyed before its parent.
    std::unique_ptr<juce::Component> current;
};

/** All pictures on one sheet: a row per widget, a column per state, with captions. */
juce::Image contactSheet(std::vector<Shot> const& shots, DarkTheme& theme)
{
    constexpr int pad = 10, caption = 16, nameWidth = 170;
    struct Row
    {
        juce::String name;
        // Pointers into the caller's vector, which must not change while the sheet is drawn.
        std::vector<Shot const*> shots;
    };
    std::vector<Row> rows;
    for (auto const& shot : shots)
    {
        if (rows.empty() || rows.back().name != shot.widget)
            rows.push_back({shot.widget, {}});
        rows.back().shots.push_back(&shot);
    }

    // Two columns of rows keep the sheet near a screen's proportions.
    auto rowHeight = [&](Row const& r) {
        // The tallest picture decides: a row of buttons 28 high takes 28 + 16 + 10 = 54.
        int h = 0;
        for (auto* s : r.shots)
            h = std::max(h, s->image.getHeight());
        return h + caption + pad;
    };
    auto rowWidth = [&](Row const& r) {
        // A picture counts as at least 64 wide to leave room for its caption, so an icon of 24
        // takes 74 with its gap. Six states of a button 110 wide give 170 + 6 * 120 = 890.
        int w = nameWidth;
        for (auto* s : r.shots)
            w += std::max(s->image.getWidth(), 64) + pad;
        return w;
    };
    int total = 0;
    for (auto const& r : rows)
        total += rowHeight(r);
    // Rows go to the left column as long as they fit into half of the total height; the first that
    // does not, and all after it, go right. Heights of 50, 60 and 90 have a half of 100: 50 fits,
    // 110 does not, so split is 1. A first row taller than half leaves the left column empty. The
    // test of the size comes first and guards the index.
    int split = 0, acc = 0;
    while (split < static_cast<int>(rows.size()) && acc + rowHeight(rows[static_cast<size_t>(split)]) <= total / 2)
        acc += rowHeight(rows[static_cast<size_t>(split++)]);

    int columnWidth[2] = {0, 0}, columnHeight[2] = {0, 0};
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        int const col = i < split ? 0 : 1;
        columnWidth[col] = std::max(columnWidth[col], rowWidth(rows[static_cast<size_t>(i)]));
        columnHeight[col] += rowHeight(rows[static_cast<size_t>(i)]);
    }
    // Each column width already ends in one gap after its last picture, which serves as the
    // sheet's right margin.
    int const width = pad + columnWidth[0] + 2 * pad + columnWidth[1];
    int const height = pad + std::max(columnHeight[0], columnHeight[1]) + pad;

    juce::Image sheet(juce::Image::RGB, width, height, true);
    juce::Graphics g(sheet);
    // The grounds are painted before the rows, because everything shares one image. The flat,
    // darker colour then covers the upper half and leaves the theme's background in the lower one.
    theme.paintBackground(g, width, height);
    g.setColour(juce::Colour(DarkTheme::panelArgb).darker(0.4f));
    g.fillRect(0, 0, width, height / 2);

    // The next free position of each column. The two grow independently of each other, as the rows
    // of one column do not line up with those of the other.
    int y[2] = {pad, pad};
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        auto const& row = rows[static_cast<size_t>(i)];
        int const col = i < split ? 0 : 1;
        // The offset of the second column is the one used for width above. The steps in x and y
        // below likewise repeat rowWidth and rowHeight; change them together, or pictures run over
        // the edge of the sheet.
        int x = pad + (col == 0 ? 0 : columnWidth[0] + 2 * pad);
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        // Starts below the caption strip, level with the top of the pictures.
        g.drawText(row.name, x, y[col] + caption, nameWidth - 6, 20, juce::Justification::topLeft, true);
        x += nameWidth;
        for (auto* shot : row.shots)
        {
            g.setColour(juce::Colour(0xFFC3C6CC));
            g.setFont(juce::Font(12.0f));
            g.drawText(shot->state, x, y[col], std::max(shot->image.getWidth(), 64), caption,
                       juce::Justification::topLeft, true);
            g.drawImageAt(shot->image, x, y[col] + caption);
            x += std::max(shot->image.getWidth(), 64) + pad;
        }
        y[col] += rowHeight(row);
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: quellum-gallery OUTPUT_FOLDER\n");
        // The exit code is 2 for a wrong call, 1 for a failed start or any recorded problem, and 0
        // only when failures stays empty.
        return 2;
    }
    // JUCE's GUI classes need this to exist. As the first local object it is destroyed after all
    // those below it.
    juce::ScopedJuceInitialiser_GUI gui;
    // getChildFile returns an absolute path as it is, so the argument may be relative to the
    // current folder or absolute.
    juce::File const out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!out.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf(stderr, "quellum-gallery needs a display; run it under xvfb-run\n");
        return 1;
    }

    // Owns a share in the theme and must last longer than everything drawn with it, including the
    // contact sheet below.
    morvane::theme::SharedThemeShare share;
    morvane::theme::setDefaultLookAndFeel(&share.get());

    juce::StringArray failures;
    std::vector<Shot> shots;
    {
        // The inner scope destroys the stage window before any file is written and before the
        // default look is taken back.
        Gallery gallery;
        // Only queued at this point. It runs as soon as the loop below starts, and the loop then
        // lasts until next() has no entry left.
        juce::MessageManager::callAsync([&gallery] { gallery.next(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        // The results are taken out before the gallery ends; the pictures are moved and not
        // copied.
        failures = gallery.failures;
        shots = std::move(gallery.shots);
    }

    // Write, then read every file back as a reviewer's viewer would.
    int written = 0;
    auto check = [&](juce::String const& fileName, juce::Image const& image) {
        // A picture that cannot be written or read back adds a line to failures and the rest still
        // follow. written counts only those that passed.
        if (auto const problem = display::writeAndReadBack(image, out.getChildFile(fileName), 2); problem.isNotEmpty())
            failures.add(fileName + ": " + problem);
        else
            ++written;
    };
    for (auto const& shot : shots)
        check(shot.widget + "-" + shot.state + ".png", shot.image);
    // Built even when states have failed, from whatever pictures were taken, and checked like the
    // single files.
    check("contact-sheet.png", contactSheet(shots, share.get()));

    // Takes the default look back while share still exists, so that JUCE is not left pointing at a
    // theme on its way out.
    morvane::theme::setDefaultLookAndFeel(nullptr);

    for (auto const& f : failures)
        std::fprintf(stderr, "gallery: %s\n", f.toRawUTF8());
    std::printf("gallery: %d images in %s, %d problems\n", written, out.getFullPathName().toRawUTF8(), failures.size());
    return failures.isEmpty() ? 0 : 1;
}
