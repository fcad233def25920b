// quellum-preview: screenshots of the plug-in's editor. It builds the real processor and its
// editor in-process, the way the plug-in module does (the factories the module installs, the
// translations and data of the built bundle), feeds it the demo recording so that the live
// spectra and the reverb profile are drawn, and writes what the X server shows in each state,
// at the minimum size and at a larger one, plus a contact sheet of them all.

#include "editor/ProcessorHeaderComponent.h"
#include "editor/ProcessorUI.h"
#include "ui/properties/PropertyEditor.h"
#include "plugin/Localization.h"
#include "plugin/PlatformFolders.h"
#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"
#include "editor/EditorRegistration.h"
#include "tools/common/Display.h"
#include "tools/common/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sndfile.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

namespace display = quellum::tools::display;
using morvane::audio::BaseAudioProcessor;
using morvane::audio::QuellumProcessor;

// Shown for bad arguments and for an unknown language. The codes are listed here as text only;
// main checks the language with isKnownLanguageCode.
void usage()
{
    std::fprintf(stderr, "usage: quellum-preview OUTPUT_FOLDER [--language CODE] [--bundle BUNDLE] [--demo WAV]\n"
                         "                       [--help-image PNG] [--readme-image PNG]\n"
                         "  CODE: en, de, fr, es, it, zh-hans, zh-hant or jp (the settings file's UI language)\n"
                         "  --help-image: also write Voice mode at 736 x 400 there (the help pages' picture)\n"
                         "  --readme-image: also write Voice mode at the larger size there\n"
                         "Needs a display: run it under xvfb-run -a -s \"-screen 0 1280x1024x24\".\n");
}

// An empty helpImage or readmeImage means that the picture was not asked for. An empty output
// makes parse fail, since that folder has no default.
struct Options
{
    juce::File output;
    juce::String language = "en";
    juce::File bundle{QUELLUM_VST3_BUNDLE};
    juce::File demo{QUELLUM_DEMO_WAV};
    juce::File helpImage;
    juce::File readmeImage;
};

bool parse(int argc, char** argv, Options& options)
{
    // Relative paths are taken from the folder the tool was started in; getChildFile leaves an
    // absolute path as it is.
    auto const cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        juce::String const arg(argv[i]);
        // Called only after the option's name has matched, so one option uses up at most one
        // further argument. When none is left it gives false, the remaining tests fail as well,
        // and the last else refuses the command line. "--demo" as the last argument takes that
        // path.
        auto value = [&](juce::String& out) {
            if (i + 1 >= argc)
                return false;
            out = juce::String(argv[++i]);
            return true;
        };
        juce::String text;
        if (arg == "--language" && value(text))
            options.language = text;
        else if (arg == "--bundle" && value(text))
            options.bundle = cwd.getChildFile(text);
        else if (arg == "--demo" && value(text))
            options.demo = cwd.getChildFile(text);
        else if (arg == "--help-image" && value(text))
            options.helpImage = cwd.getChildFile(text);
        else if (arg == "--readme-image" && value(text))
            options.readmeImage = cwd.getChildFile(text);
        else if (!arg.startsWith("--") && options.output == juce::File())
            options.output = cwd.getChildFile(arg);
        else
            return false;
    }
    return options.output != juce::File();
}

/** A WAV file as interleaved samples. */
struct Recording
{
    // Channel c of frame f lies at f * channels + c, which is how play reads it.
    std::vector<float> samples;
    int channels = 0;
    double sampleRate = 0;
    sf_count_t frames = 0;
};

bool read(juce::File const& file, Recording& recording)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return false;
    // A demo clip: a few minutes at most are used.
    auto const frames = std::min<sf_count_t>(info.frames, static_cast<sf_count_t>(info.samplerate) * 120);
    // frames is capped at 120 seconds, which is 5,760,000 frames at 48000 Hz. The limits here also
    // bound the size of the buffer allocated next.
    if (info.channels <= 0 || info.channels > 14 || frames <= 0)
    {
        sf_close(handle);
        return false;
    }
    recording.samples.resize(static_cast<size_t>(frames * info.channels));
    // The count really read replaces the one asked for, as a cut-off file may hold less. samples
    // then keeps zeros at its end, which play does not reach because it wraps at frames.
    recording.frames = sf_readf_float(handle, recording.samples.data(), frames);
    recording.channels = info.channels;
    recording.sampleRate = info.samplerate;
    sf_close(handle);
    // A recording without frames must not get through: play takes its position modulo this count.
    return recording.frames > 0;
}

// Runs the message loop for the given time. Clicks, repaints and windows take effect only while it
// runs, so each action on the editor needs a pump before its result can be captured.
void pump(int milliseconds)
{
    quellum::tools::pumpMessagesFor(milliseconds);
}

/** The first component below root (root included) with this name and type. */
template <typename Type = juce::Component>
Type* find(juce::Component& root, juce::String const& name)
{
    // An empty name matches any component of the type. A parent is tested before its children and
    // the children in their order, so with several matches the outermost first one wins.
    if (auto* typed = dynamic_cast<Type*>(&root); typed != nullptr && (name.isEmpty() || root.getName() == name))
        return typed;
    for (auto* child : root.getChildren())
        if (auto* found = find<Type>(*child, name))
            return found;
    return nullptr;
}

/** One picture: a state of the editor at one size. */
struct Shot
{
    // The place in the list from scenes(). main sorts by it to bring the two sizes of a state
    // together.
    int order = 0;
    // The scene's name. contactSheet starts a new row whenever it changes from one shot to the
    // next.
    juce::String state;
    juce::String caption;
    juce::Image image;
};

/** The editor of a plug-in instance built as the plug-in module builds it, on screen. */
class Preview
{
public:
    // options and demo are kept as references, so both must outlive the Preview. When no editor or
    // no ProcessorUI comes out, the constructor does not fail; ready() tells, and it must be asked
    // before the other methods, which use the pointers unchecked.
    Preview(Options const& optionsToUse, Recording const& demoToUse) : options(optionsToUse), demo(demoToUse)
    {
        processor = std::make_shared<QuellumProcessor>();
        wrapper = morvane::QuellumWrapper::create(processor);
        wrapper->prepareToPlay(demo.sampleRate, blockSize);
        // The buffer follows the plug-in's output channels, not the clip's; play spreads the clip
        // over them.
        buffer.setSize(wrapper->getTotalNumOutputChannels(), blockSize);
        editor.reset(wrapper->createEditorIfNeeded());
        if (editor != nullptr)
        {
            // At the top left corner the larger size fits on a small screen as well, which matters
            // because capture reads real screen pixels.
            editor->setTopLeftPosition(0, 0);
            editor->addToDesktop(0);
            editor->setVisible(true);
            ui = find<morvane::audio::ProcessorUI>(*editor, {});
        }
    }

    ~Preview()
    {
        // The order counts. Menus go first, as they stand over the editor; then the wrapper is
        // told to forget the editor before it is deleted, as the framework demands. The pump
        // delivers messages still waiting while the wrapper and the processor exist, and those two
        // go last.
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
            wrapper->editorBeingDeleted(editor.get());
        editor.reset();
        pump(50);
        wrapper.reset();
        processor.reset();
    }

    Preview(Preview const&) = delete;
    Preview& operator=(Preview const&) = delete;

    bool ready() const { return editor != nullptr && ui != nullptr && header() != nullptr; }

    // Searched anew on each call and not stored, so the result fits the component tree as it is
    // now.
    morvane::ProcessorHeaderComponent* header() const
    {
        return ui != nullptr ? find<morvane::ProcessorHeaderComponent>(*ui, {}) : nullptr;
    }

    /** Sets a parameter by its own value, as a user's edit reaches the processor. */
    void set(int index, float value) { processor->setParameterValue(index, value, nullptr, true); }

    /** Every parameter back to its default. */
    void resetParameters()
    {
        // Each default goes through set, the same path as an edit, so the editor follows as it
        // does for a user.
        for (int i = 0; i < processor->getNumOfParameters(); ++i)
            set(i, processor->getParameterDescription(i).defaultValue);
    }

    /** Runs seconds of the demo through the plug-in, the editor refreshing meanwhile. */
    void play(double seconds)
    {
        // The fraction of a block is cut off: 4 seconds at 48000 Hz give 192000 / 512 = 375
        // blocks, and 0.1 seconds give 9.375, so 9.
        auto const blocks = static_cast<int>(seconds * demo.sampleRate / blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            for (int n = 0; n < blockSize; ++n)
            {
                // The clip's channels repeat over the buffer's: a mono clip fills both sides of a
                // stereo buffer, and a stereo clip on six channels is read as 0, 1, 0, 1, 0, 1.
                auto const frame = static_cast<size_t>(position);
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample(channel, n,
                                     demo.samples[frame * static_cast<size_t>(demo.channels) +
                                                  static_cast<size_t>(channel % demo.channels)]);
                // The position survives from one call to the next and wraps at the end, so scenes
                // carry on in the clip and may together play longer than it lasts.
                position = (position + 1) % demo.frames;
            }
            // The result overwrites the buffer and is not used. Only what the editor shows of the
            // sound matters here.
            wrapper->processBlock(buffer, midi);
            // Faster than real time, but every display refresh sees new spectra.
            if (block % 4 == 3)
                pump(10);
        }
        pump(120);
    }

    /** Clicks a control of the editor by its component name; false when there is none. */
    bool click(juce::String const& name)
    {
        // A missing button is noted and does not stop the run; main prints the notes as warnings
        // at the end.
        auto* button = find<juce::Button>(*ui, name);
        if (button == nullptr)
        {
            notes.add("no button named \"" + name + "\"");
            return false;
        }
        // triggerClick only posts the click as a message. Without the pump after it the button
        // would not have acted when the method returns.
        button->triggerClick();
        pump(80);
        return true;
    }

    void setSize(int width, int height)
    {
        editor->setSize(width, height);
        pump(150);
    }

    /** What the screen shows of the editor and of every window over it. */
    juce::Image capture()
    {
        pump(100);
        // Menus and the about box are desktop windows of their own, not children of the editor.
        // The area grows to take in each one showing, so such a picture can be larger than the
        // editor's size in its file name.
        auto area = editor->getScreenBounds();
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        {
            auto* window = juce::Desktop::getInstance().getComponent(i);
            if (window != nullptr && window != editor.get() && window->isShowing())
                area = area.getUnion(window->getScreenBounds());
        }
        return display::grabScreen(area);
    }

    Options const& options;
    Recording const& demo;
    std::shared_ptr<QuellumProcessor> processor;
    std::unique_ptr<morvane::QuellumWrapper> wrapper;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Points into the editor's component tree and is owned there; it is valid only as long as
    // editor is.
    morvane::audio::ProcessorUI* ui = nullptr;
    juce::StringArray notes;

private:
    static constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer;
    // The next frame of the clip to play, kept from 0 to demo.frames - 1.
    sf_count_t position = 0;
};

/** A state of the editor: how to reach it, and how to leave it again. */
struct Scene
{
    // Part of the file name and the key that groups the contact sheet. main also compares it with
    // "voice" to pick the help and readme pictures, so renaming that scene would lose them.
    juce::String name;
    juce::String caption;
    std::function<void(Preview&)> enter;
    // Has to undo what enter changed, because the next scene goes on with the same editor. The
    // parameters are reset as a whole only once per size.
    std::function<void(Preview&)> leave;
};

// The list is played in this order on one living editor, so the order is part of the result. The
// early-reflections pair shows it: the first scene learns and leaves its state in place, and the
// second builds on it.
std::vector<Scene> scenes()
{
    auto nothing = [](Preview&) {};
    return {
        {"voice", "Voice mode",
         [](Preview& p) {
             p.set(0, 0.0f);
             p.play(4.0);
         },
         nothing},
        {"other-estimate", "Other mode, reverb time estimated (\"A\" on)",
         [](Preview& p) {
             // Parameter 0 is the mode: 0 is Voice, 1 is Other.
             p.set(0, 1.0f);
             p.play(0.5);
             p.click("Estimate reverb time");
             p.play(4.0);
         },
         [](Preview& p) {
             // The button is a toggle, so this second click takes back the one made on entering.
             // Adding or dropping a click in either function would leave the estimate on for the
             // scenes that follow.
             p.click("Estimate reverb time");
             p.set(9, 0.0f);
             p.set(0, 0.0f);
         }},
        {"er-learning", "Early reflections being learned",
         [](Preview& p) {
             // Parameter 4 stays at 1 when this scene ends. The next one moves it to 2, after the
             // five seconds of sound played here, and sets it back to 0 on leaving.
             p.set(4, 1.0f);
             p.play(5.0);
         },
         nothing},
        {"er-curve", "Early-reflections filter enabled, its curve and handles shown",
         [](Preview& p) {
             p.set(4, 2.0f);
             p.set(5, 1.0f);
             p.play(1.5);
         },
         [](Preview& p) {
             p.set(5, 0.0f);
             p.set(4, 0.0f);
         }},
        {"emphasis", "Emphasis filter on, four bands",
         [](Preview& p) {
             p.set(14, 1.0f);
             p.set(16, 4.0f);
             p.set(19, -3.0f);
             p.set(22, 3.0f);
             p.set(25, -4.0f);
             p.play(1.5);
         },
         [](Preview& p) {
             // The defaults come from the processor and are not repeated here. The list must name
             // each index that enter has set.
             for (int index : {14, 16, 19, 22, 25})
                 p.set(index, p.processor->getParameterDescription(index).defaultValue);
         }},
        {"difference", "Difference monitoring on",
         [](Preview& p) {
             p.set(28, 1.0f);
             p.play(1.5);
         },
         [](Preview& p) { p.set(28, 0.0f); }},
        {"preferences", "Preferences page",
         [](Preview& p) {
             if (!p.header()->showPreferences())
                 p.notes.add("the preferences page has no rows");
             p.play(0.3);
         },
         [](Preview& p) {
             // The page is left through its Cancel button. The click is only posted, and play then
             // runs the message loop that carries it out.
             if (auto* panel = p.ui->getPreferencesPanel())
                 panel->getCancelButton().triggerClick();
             p.play(0.2);
         }},
        {"search", "Preset search",
         [](Preview& p) {
             p.header()->startSearch();
             p.header()->getSearchField().setText("o", true);
             p.play(0.3);
         },
         [](Preview& p) {
             p.header()->endSearch();
             p.play(0.1);
         }},
        {"preset-menu", "Preset menu",
         [](Preview& p) {
             p.click("currentPresetButton");
             p.play(0.3);
         },
         [](Preview& p) {
             // A menu left open would be taken into the next picture, since capture includes every
             // window on show.
             juce::PopupMenu::dismissAllActiveMenus();
             p.play(0.2);
         }},
        {"about", "About box",
         [](Preview& p) {
             // The command goes straight to the handler of the menu's result, so the menu itself
             // need not be opened.
             p.header()->handleMakerMenuResult(morvane::ProcessorHeaderComponent::aboutCommandId);
             p.play(0.2);
             // A window that never reached the desktop is shown anyway, so that the picture
             // has the box, and reported.
             if (auto* window = p.header()->getAboutWindow(); window != nullptr && !window->isOnDesktop())
             {
                 p.notes.add("the about window was made but never put on the desktop (the preview showed it)");
                 window->addToDesktop();
                 window->setVisible(true);
                 window->toFront(false);
             }
             else if (window == nullptr)
                 p.notes.add("no about window");
             p.play(0.3);
         },
         [](Preview& p) {
             if (auto* window = p.header()->getAboutWindow())
                 window->closeButtonPressed();
             p.play(0.2);
         }},
    };
}

/** Every shot on one sheet at half size: a row per state, the two sizes side by side. */
juce::Image contactSheet(std::vector<Shot> const& shots, juce::String const& title)
{
    // Works in two passes, first measuring and then drawing. Both add up the same amounts, so a
    // change to the spacing in one has to be made in the other.
    constexpr int pad = 12, caption = 20, heading = 30;
    constexpr float scale = 0.5f;
    // The rows point into shots and copy no pictures. Only neighbouring shots with the same state
    // share a row, so the caller must sort them first. A new row gets its first shot at once,
    // which is why front() can be used on the last row.
    std::vector<std::vector<Shot const*>> rows;
    for (auto const& shot : shots)
    {
        if (rows.empty() || rows.back().front()->state != shot.state)
            rows.emplace_back();
        rows.back().push_back(&shot);
    }
    std::vector<int> columnWidth;
    int height = pad + heading;
    for (auto const& row : rows)
    {
        int rowHeight = 0;
        for (size_t i = 0; i < row.size(); ++i)
        {
            if (columnWidth.size() <= i)
                columnWidth.push_back(0);
            // A column is as wide as its widest picture over all rows, so the columns line up.
            // With plain editor pictures of 736 x 400 and 1100 x 640 the widths are 368 and 550,
            // and a row adds 20 + 320 + 12 = 352 to the height.
            columnWidth[i] = std::max(columnWidth[i], juce::roundToInt(row[i]->image.getWidth() * scale));
            rowHeight = std::max(rowHeight, juce::roundToInt(row[i]->image.getHeight() * scale));
        }
        height += caption + rowHeight + pad;
    }
    int width = pad;
    for (auto w : columnWidth)
        width += w + pad;
    // Leaves room for the title, and gives the sheet a valid size even without any shots.
    width = std::max(width, 400);

    juce::Image sheet(juce::Image::RGB, width, height, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xFF1E2025));
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(title, pad, pad, width - 2 * pad, heading - 6, juce::Justification::centredLeft, true);
    int y = pad + heading;
    for (auto const& row : rows)
    {
        int x = pad, rowHeight = 0;
        for (size_t i = 0; i < row.size(); ++i)
        {
            auto const& image = row[i]->image;
            auto const w = juce::roundToInt(image.getWidth() * scale), h = juce::roundToInt(image.getHeight() * scale);
            g.setColour(juce::Colour(0xFFC3C6CC));
            g.setFont(juce::Font(12.0f));
            g.drawText(row[i]->caption, x, y, columnWidth[i], caption - 4, juce::Justification::bottomLeft, true);
            g.drawImage(image, x, y + caption, w, h, 0, 0, image.getWidth(), image.getHeight());
            x += columnWidth[i] + pad;
            rowHeight = std::max(rowHeight, h);
        }
        y += caption + rowHeight + pad;
    }
    return sheet;
}

/** Writes a PNG and reads it back; false (and a line on standard error) when it fails. */
bool write(juce::Image const& image, juce::File const& file)
{
    // The help and readme pictures may be wanted in a folder that does not exist yet.
    file.getParentDirectory().createDirectory();
    // An editor has far more than a few colours: fewer means it was not drawn.
    if (auto const problem = display::writeAndReadBack(image, file, 16); problem.isNotEmpty())
    {
        std::fprintf(stderr, "quellum-preview: %s: %s\n", file.getFullPathName().toRawUTF8(), problem.toRawUTF8());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the first Preview, whose editor is made through these factories.
    morvane::registerEditorFactories();
    Options options;
    if (!parse(argc, argv, options))
    {
        usage();
        return 2;
    }
    if (!morvane::localization::isKnownLanguageCode(options.language))
    {
        std::fprintf(stderr, "quellum-preview: unknown language \"%s\"\n", options.language.toRawUTF8());
        usage();
        return 2;
    }

    // Before the framework opens its own connection to the X server.
    if (!display::prepare())
    {
        std::fprintf(stderr, "quellum-preview needs a display; run it under xvfb-run\n");
        return 1;
    }
    // Declared ahead of the Preview and the images, so it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI gui;
    if (!display::available())
    {
        std::fprintf(stderr, "quellum-preview needs a display; run it under xvfb-run\n");
        return 1;
    }
    if (!options.bundle.getChildFile("Contents/Resources").isDirectory())
    {
        std::fprintf(stderr, "quellum-preview: no plug-in bundle at %s\n",
                     options.bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    Recording demo;
    if (!read(options.demo, demo))
    {
        std::fprintf(stderr, "quellum-preview: cannot read %s\n", options.demo.getFullPathName().toRawUTF8());
        return 1;
    }
    if (!options.output.createDirectory())
    {
        std::fprintf(stderr, "quellum-preview: cannot create %s\n", options.output.getFullPathName().toRawUTF8());
        return 1;
    }

    // The built bundle's model, presets and translations; the user's own folders and settings
    // file in a temporary place, holding the chosen language as the plug-in stores it.
    juce::TemporaryFile scratch;
    // Only the unique path is wanted from TemporaryFile; a folder is made at it, not a file.
    auto const home = scratch.getFile();
    home.createDirectory();
    morvane::platform::FolderRoots roots{options.bundle, home.getChildFile("system"), home.getChildFile("data"),
                                         home.getChildFile("config")};
    // From here on the plug-in's folders lie in these roots. That must be in place before the
    // settings file is located and before the processor is built, and roots must live until the
    // call with nullptr near the end.
    morvane::platform::setRootsForTesting(&roots);
    {
        // The settings are written and closed within this block, so the language is on disk before
        // the plug-in is created.
        juce::PropertiesFile::Options settingsOptions;
        settingsOptions.storageFormat = juce::PropertiesFile::storeAsXML;
        auto const file = morvane::platform::settingsFile("Quellum3.prop");
        file.getParentDirectory().createDirectory();
        juce::PropertiesFile settings(file, settingsOptions);
        settings.setValue("UI-Language", options.language);
        settings.saveIfNeeded();
    }

    int failures = 0;
    std::vector<Shot> shots;
    juce::StringArray notes;
    {
        // The block ends the Preview before the temporary roots are taken away, as its processor
        // and editor work with them.
        Preview preview(options, demo);
        if (!preview.ready())
        {
            std::fprintf(stderr, "quellum-preview: the plug-in made no editor with a header bar\n");
            return 1;
        }
        struct Size
        {
            int width, height;
        };
        // The widths 736 and 1100 are compared again below for the help and readme pictures, so a
        // changed size has to be changed there too.
        for (auto const size : {Size{736, 400}, Size{1100, 640}})
        {
            preview.resetParameters();
            preview.setSize(size.width, size.height);
            auto const list = scenes();
            for (size_t order = 0; order < list.size(); ++order)
            {
                auto const& scene = list[order];
                scene.enter(preview);
                // Taken between enter and leave, the only time the state is on screen. A picture
                // that cannot be written is counted and the run goes on; its shot still goes on
                // the contact sheet.
                auto image = preview.capture();
                auto const name = scene.name + "-" + juce::String(size.width) + "x" + juce::String(size.height);
                if (!write(image, options.output.getChildFile(name + ".png")))
                    ++failures;
                shots.push_back(
                    {static_cast<int>(order), scene.name,
                     scene.caption + " (" + juce::String(size.width) + " x " + juce::String(size.height) + ")", image});
                if (scene.name == "voice" && size.width == 736 && options.helpImage != juce::File() &&
                    !write(image, options.helpImage))
                    ++failures;
                if (scene.name == "voice" && size.width == 1100 && options.readmeImage != juce::File() &&
                    !write(image, options.readmeImage))
                    ++failures;
                scene.leave(preview);
            }
        }
        // Copied out here because the Preview and its notes end with this block.
        notes = preview.notes;
    }
    // The shots arrive with all states at the small size first and then all at the large one.
    // Sorting by order puts the two of a state side by side, and a stable sort keeps the small one
    // on the left.
    std::stable_sort(shots.begin(), shots.end(), [](Shot const& a, Shot const& b) { return a.order < b.order; });
    if (!write(contactSheet(shots, "Quellum 3 editor (" + options.language + ")"),
               options.output.getChildFile("contact-sheet.png")))
        ++failures;

    morvane::platform::setRootsForTesting(nullptr);
    // Each scene runs once per size, so the same note usually comes twice.
    notes.removeDuplicates(false);
    for (auto const& note : notes)
        std::fprintf(stderr, "quellum-preview: warning: %s\n", note.toRawUTF8());
    // X errors are reported only; they do not change the exit code, which depends on the pictures
    // alone.
    if (display::errorCount() > 0)
        std::fprintf(stderr, "quellum-preview: %d X errors, the last: %s\n", display::errorCount(),
                     display::lastErrorText().toRawUTF8());
    // The number of pictures counts all that were taken, including those that could not be
    // written.
    std::printf("quellum-preview: %zu pictures and a contact sheet in %s, %d failed\n", shots.size(),
                options.output.getFullPathName().toRawUTF8(), failures);
    return failures == 0 ? 0 : 1;
}
