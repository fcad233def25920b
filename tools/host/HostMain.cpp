// quellum-host: runs a VST3 plug-in over a WAV file the way a host does. The plug-in is loaded
// from its bundle through JUCE's VST3 hosting, prepared for the file's rate and channel count,
// fed in blocks, and its latency is taken off the output so OUT lines up with IN sample for
// sample. Parameters are set by the name the host shows or the label the editor shows, in the
// parameter's own unit ("Reverb time=1.5") or by option label ("Processing mode=Other").

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3/Vst3Interfaces.h"

#include "core/files/RegularFile.h"
#include "core/files/SafeFileWriter.h"
#include "tools/common/CommandLine.h"
#include "tools/common/MessagePump.h"
#include "tools/common/ParameterText.h"
#include "tools/common/ToolFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

// The upper end for --block, handed to parseBlockSize in parse. The usage text states the same
// range as plain text, so a change here has to be made there too.
constexpr int maximumBlockSize = 8192;
// A state file far beyond any the plug-in writes (a few kB; a learned curve adds up to about
// half a megabyte) is no state of it.
constexpr juce::int64 maximumStateBytes = 64 << 20;

char const* const usageText = R"(usage: quellum-host IN.wav OUT.wav [options]
       quellum-host --list-parameters [--plugin BUNDLE]

Runs the plug-in over IN.wav as a host does and writes OUT.wav (32-bit float) with
the same rate, channels and length, aligned with IN sample for sample (the
plug-in's latency is compensated). OUT is written through a temporary file beside
it and appears only once complete.

options:
  --plugin BUNDLE      the .vst3 bundle (default: the build's own)
  --mode voice|other   the processing mode ("Processing mode"), any letter case
  --param NAME=VALUE   a parameter by the name a host shows ("Reverb time=1.5")
                       or the label the editor shows ("Reverb time (sec)=1.5"),
                       in its own unit or by option label ("ER mode=Enabled",
                       any letter case); out-of-range values and unknown labels
                       are refused with the range or the labels. Repeatable;
                       applied in order, after --state-in and --mode.
  --state-in FILE      restore a state saved by --state-out before rendering
  --state-out FILE     save the plug-in's state after rendering
  --block N            samples per block, 1..8192 (default 512)
  --list-parameters    print every parameter with its index, range, default and
                       editor label, and exit
  --help               print this text and exit

1 to 8 channels play in the framework's standard layout of that count; 9, 10,
11, 12 and 14 in the named surround layout of that count (7.0.2; 5.1.4 or 7.1.2;
7.0.4; 7.1.4; 7.1.6). The framework names no layout of 13 channels, so such a
file is refused. Prints what was rendered (mode, latency, the parameters that differ
from their defaults) and the real-time factor, also as "rtf=X" on stderr. Exits
0 on success, 1 when a file cannot be read or written or the plug-in refuses
something, 2 for bad arguments.
)";

// What parse reads from the command line. With listParameters set, input and output stay empty,
// because parse returns before it looks at the file names.
struct Options
{
    juce::String input;
    juce::String output;
    juce::String plugin = QUELLUM_VST3_BUNDLE;
    // Empty means that no --mode was given; run then leaves the mode as the plug-in or a restored
    // state has it.
    std::optional<int> mode;
    // The raw NAME=VALUE texts in command-line order. They can only be checked once the plug-in is
    // loaded, so setParameter reads them and parse does not.
    juce::StringArray parameters;
    juce::String stateIn;
    juce::String stateOut;
    int blockSize = 512;
    bool listParameters = false;
};

using quellum::tools::UsageError;

// Turns the arguments into Options and reports a bad one by throwing UsageError. It runs before
// the framework is started, so it must not touch the plug-in or anything that needs the message
// queue. Arguments are read left to right: an error to the left of --help is reported before
// --help is seen.
Options parse(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        juce::String const arg = juce::CharPointer_UTF8(argv[i]);
        // Takes the argument after the current option and moves i past it, so the loop does not
        // see it again. The value is taken as it stands, even with a leading dash: "--state-in
        // --block" reads "--block" as the file name.
        auto next = [&]() -> juce::String {
            if (i + 1 >= argc)
                throw UsageError{arg.toStdString() + " needs a value"};
            return juce::String(juce::CharPointer_UTF8(argv[++i]));
        };
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(usageText, stdout);
            std::exit(0);
        }
        // Options and file names may be mixed in any order. A repeated option replaces its earlier
        // value, except --param, which collects. A lone "-" is no option and counts as a file
        // name, which is why the check for unknown options asks for more than one character.
        if (arg == "--plugin")
            options.plugin = next();
        else if (arg == "--mode")
        {
            auto const mode = next();
            options.mode = quellum::tools::parseMode(mode.toStdString());
            if (!options.mode)
                throw UsageError{"--mode must be voice or other, not \"" + mode.toStdString() + "\""};
        }
        else if (arg == "--param")
            options.parameters.add(next());
        else if (arg == "--state-in")
            options.stateIn = next();
        else if (arg == "--state-out")
            options.stateOut = next();
        else if (arg == "--block")
        {
            options.blockSize = quellum::tools::parseBlockSize(next().toStdString(), maximumBlockSize);
        }
        else if (arg == "--list-parameters")
            options.listParameters = true;
        else if (arg.startsWith("-") && arg.length() > 1)
            throw UsageError{"unknown option \"" + arg.toStdString() + "\""};
        else
            positional.push_back(arg.toStdString());
    }
    // Listing needs no files, so the positional arguments are not looked at, neither for missing
    // names nor for surplus ones.
    if (options.listParameters)
        return options;
    auto const [input, output] = quellum::tools::inputAndOutput(positional);
    options.input = juce::String::fromUTF8(input.c_str());
    options.output = juce::String::fromUTF8(output.c_str());
    return options;
}

/** The hosted parameters as the shared parameter text reads them: option parameters by step
    index and label, the others in the unit of their displayed text, whose ends give the range. */
std::vector<quellum::tools::ParameterInfo> parameterInfos(juce::AudioPluginInstance& plugin)
{
    // One entry is added per parameter, in the plug-in's own order, without skipping any.
    // setParameter uses the same index for this vector and for getParameters(), so leaving an
    // entry out here would make it set the wrong parameter.
    std::vector<quellum::tools::ParameterInfo> infos;
    for (auto* parameter : plugin.getParameters())
    {
        quellum::tools::ParameterInfo info;
        info.name = parameter->getName(256).toStdString();
        info.defaultText = parameter->getText(parameter->getDefaultValue(), 256).toStdString();
        int const steps = parameter->getNumSteps();
        // The lower limit keeps steps - 1 from being zero in the division below. A discrete
        // parameter with more than 64 steps is read as a number, not as a list of labels. With 3
        // steps the labels are asked for at 0/2, 1/2 and 2/2, that is 0, 0.5 and 1.
        if (parameter->isDiscrete() && steps >= 2 && steps <= 64)
        {
            info.minValue = 0.0;
            info.maxValue = steps - 1;
            for (int k = 0; k < steps; ++k)
                info.labels.push_back(
                    parameter->getText(static_cast<float>(k) / static_cast<float>(steps - 1), 256).toStdString());
        }
        else
        {
            info.unit = parameter->getLabel().toStdString();
            // getDoubleValue reads the number at the start of the text and ignores what follows,
            // so "0.10 s" gives 0.1; a text that starts with no number gives 0. The range is
            // therefore only as fine as the rounding of the displayed text.
            info.minValue = parameter->getText(0.0f, 256).getDoubleValue();
            info.maxValue = parameter->getText(1.0f, 256).getDoubleValue();
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

/** Sets a parameter from NAME=VALUE; false with a message when it is refused. */
bool setParameter(juce::AudioPluginInstance& plugin, std::vector<quellum::tools::ParameterInfo> const& infos,
                  juce::String const& assignment)
{
    std::string error;
    auto const parsed = quellum::tools::parseAssignment(infos, assignment.toStdString(), error);
    if (!parsed)
    {
        std::fprintf(stderr, "quellum-host: %s\n", error.c_str());
        return false;
    }
    // parsed->index counts in infos, which parameterInfos filled in the order of getParameters(),
    // so it fits both.
    auto* parameter = plugin.getParameters()[parsed->index];
    auto const& info = infos[static_cast<std::size_t>(parsed->index)];
    // For an option the parsed value is a step index and maxValue is steps - 1: index 1 of 3
    // labels becomes 1 / 2 = 0.5. Labels exist only from 2 steps up, so the divisor is at least 1.
    // Any other value goes through the parameter's own text conversion with six decimals, 1.5 as
    // "1.500000", because the scale from its unit to 0..1 need not be linear.
    if (!info.labels.empty())
        parameter->setValueNotifyingHost(static_cast<float>(parsed->value / info.maxValue));
    else
        parameter->setValueNotifyingHost(parameter->getValueForText(juce::String(parsed->value, 6)));
    return true;
}

/** The parameters whose displayed values differ from their defaults, as "name=value". */
juce::String changedParameters(juce::AudioPluginInstance& plugin)
{
    juce::StringArray changed;
    for (auto* parameter : plugin.getParameters())
    {
        // The texts are compared, not the raw values, so a difference too small to show does not
        // list a parameter as changed.
        auto const now = parameter->getText(parameter->getValue(), 256);
        if (now != parameter->getText(parameter->getDefaultValue(), 256))
            changed.add(parameter->getName(256) + "=" + now);
    }
    return changed.joinIntoString(", ");
}

// Finds a parameter by its exact name, letter case included, and gives the first match or nullptr.
// The plug-in owns the result, so it must not be used after the instance is gone.
juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, juce::String const& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(256) == name)
            return parameter;
    return nullptr;
}

/** The layouts a host can offer for a channel count, the framework's standard one first:
    1 to 8 have one; above that only the named surround layouts (a discrete layout has no
    speaker the plug-in could place, so it refuses one), which exist for 9, 10, 11, 12 and 14. */
juce::Array<juce::AudioChannelSet> layoutsFor(int channels)
{
    using Set = juce::AudioChannelSet;
    juce::Array<Set> candidates;
    // Above 8 channels the first call falls back to a discrete layout and the second gives an
    // empty set, so the two checks drop both. Up to 8 they name the same layout, which
    // addIfNotAlreadyThere keeps once.
    for (auto const& set : {Set::canonicalChannelSet(channels), Set::namedChannelSet(channels)})
        if (set.size() == channels && !set.isDiscreteLayout())
            candidates.addIfNotAlreadyThere(set);
    // The order is the order in which run offers the layouts, and it stops at the first one
    // accepted. For 10 channels that is 5.1.4 and then 7.1.2; for 8, 5.1.2 comes after the
    // standard layout. For 13 nothing matches and the list stays empty, which run reports as a
    // refusal.
    for (auto const& set : {Set::create5point1point2(), Set::create7point0point2(), Set::create5point1point4(),
                            Set::create7point1point2(), Set::create7point0point4(), Set::create7point1point4(),
                            Set::create7point1point6()})
        if (set.size() == channels)
            candidates.addIfNotAlreadyThere(set);
    return candidates;
}


/** The hosted plug-in's VST3 component, through the framework's extensions visitor. */
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& plugin)
{
    // getExtensions calls back the visit method that fits the kind of plug-in. For anything but a
    // VST3 client this override is not reached and component stays null. The pointer is borrowed:
    // no reference is added here, so callers must not release it or keep it longer than the
    // plug-in.
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client(VST3Client const& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*>(client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}

/** Decodes the framework's "<size>.<characters>" base-64 form, checking that the declared size
    is what the characters hold (the framework's own decoder trusts it). */
std::optional<juce::MemoryBlock> decodeBase64(juce::String const& text)
{
    // A missing dot gives -1 and an empty size gives 0, so both are refused. At most ten digits
    // are let through, which keeps the number and its product with 8 well inside 64 bits.
    auto const dot = text.indexOfChar('.');
    if (dot <= 0 || !text.substring(0, dot).containsOnly("0123456789") || dot > 10)
        return std::nullopt;
    auto const declared = text.substring(0, dot).getLargeIntValue();
    // Only characters from '+' (43) to 'z' (122) are counted, so spaces and line breaks in the XML
    // text do not upset the comparison. For a declared size of 10 the sum is (80 + 5) / 6 = 14 in
    // whole numbers, so 14 characters must follow the dot.
    juce::int64 characters = 0;
    for (auto c : text.substring(dot + 1))
        if (c >= 43 && c < 43 + 80)
            ++characters;
    // The encoder writes ceil(8 * size / 6) characters.
    if ((declared * 8 + 5) / 6 != characters || declared > maximumStateBytes)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(text))
        return std::nullopt;
    return bytes;
}

/** Restores a state saved by --state-out: the component must accept it (a refusal is an error,
    not a silent keep), then the framework syncs its controller from it. */
bool restoreState(juce::AudioPluginInstance& plugin, juce::File const& file)
{
    // Prints the reason and gives false, so that each check below can refuse with a single return.
    auto const fail = [&file](std::string const& why) {
        std::fprintf(stderr, "quellum-host: cannot restore the state %s: %s\n", file.getFullPathName().toRawUTF8(),
                     why.c_str());
        return false;
    };
    // The whole file is read under maximumStateBytes. The same limit keeps the later casts of the
    // sizes to int in range.
    std::string bytes;
    std::string reason;
    if (!morvane::files::RegularFile::read(file.getFullPathName().toStdString(), maximumStateBytes, bytes, reason))
        return fail(reason);
    juce::MemoryBlock const state(bytes.data(), bytes.size());
    // getXmlFromBinary gives null when the data lacks the framework's own header, so an arbitrary
    // file ends at the next check.
    auto const xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr || !xml->hasTagName("VST3PluginState") || xml->getChildByName("IComponent") == nullptr)
        return fail("it is no state saved by quellum-host or a VST3 host");
    // Every part is checked before the plug-in is given anything, not only IComponent, because
    // setStateInformation below decodes the parts again with the framework's decoder. A damaged
    // file thus leaves the plug-in as it was.
    for (auto* part : xml->getChildIterator())
        if (!decodeBase64(part->getAllSubText()))
            return fail("its data is damaged");
    // This child was among those the loop has just decoded, so the optional holds a value and the
    // uses of component-> below need no further check.
    auto const component = decodeBase64(xml->getChildByName("IComponent")->getAllSubText());
    auto* processor = componentOf(plugin);
    if (processor == nullptr)
        return fail("the plug-in has no component to give it to");
    // The stream is reference counted and starts with one reference, held here. It is given back
    // with release() and not deleted, since the plug-in may still hold a reference of its own.
    auto* stream = new Steinberg::MemoryStream();
    Steinberg::int32 written = 0;
    // write takes a non-const pointer although it only reads from it, hence the cast.
    stream->write(const_cast<void*>(component->getData()), static_cast<Steinberg::int32>(component->getSize()),
                  &written);
    // Writing left the position at the end. Without going back to the start the plug-in would find
    // nothing to read.
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    auto const accepted = processor->setState(stream) == Steinberg::kResultOk;
    stream->release();
    if (!accepted)
        return fail("the plug-in refused it");
    // The component receives its data a second time here. The direct call above is needed because
    // setStateInformation returns nothing and so could not report a refusal.
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return true;
}

// Loads the plug-in only to read its parameters. The rate of 48000 and the block of 512 are there
// because creating an instance asks for them; no audio is processed. The result is the exit code.
int listParameters(Options const& options)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, options.plugin);
    juce::String error;
    auto plugin = found.isEmpty() ? nullptr : format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "quellum-host: cannot load %s: %s\n", options.plugin.toRawUTF8(),
                     found.isEmpty() ? "no VST3 plug-in in it" : error.toRawUTF8());
        return 1;
    }
    std::fputs(quellum::tools::listParameters(parameterInfos(*plugin)).c_str(), stdout);
    return 0;
}

// Renders the input and returns the exit code. The order of the steps matters: the layout is
// settled first, then the state, the mode and the single parameters, each able to override the one
// before; only then is the plug-in prepared and its latency read.
int run(Options const& options)
{
    // libsndfile wants the structure zeroed before a file is opened for reading.
    SF_INFO inInfo{};
    SNDFILE* in = sf_open(options.input.toRawUTF8(), SFM_READ, &inInfo);
    if (in == nullptr)
    {
        std::fprintf(stderr, "quellum-host: cannot read %s: %s\n", options.input.toRawUTF8(), sf_strerror(nullptr));
        return 1;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> inCloser(in, sf_close);
    int const channels = inInfo.channels;
    double const rate = inInfo.samplerate;
    // A first, coarse check. 13 channels pass it and are refused further down, where layoutsFor
    // has nothing to offer.
    if (channels < 1 || channels > 14)
    {
        std::fprintf(stderr, "quellum-host: %d channels: the plug-in takes 1 to 14\n", channels);
        return 1;
    }
    // Damage is only warned about; the render goes on with what can be read and fills the rest
    // with silence.
    if (auto const damage = quellum::tools::wavDamage(options.input.toStdString()))
        std::fprintf(stderr, "quellum-host: warning: \"%s\" is damaged: %s\n", options.input.toRawUTF8(),
                     damage->c_str());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, options.plugin);
    if (found.isEmpty())
    {
        std::fprintf(stderr, "quellum-host: no VST3 plug-in in %s\n", options.plugin.toRawUTF8());
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, options.blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "quellum-host: cannot load %s: %s\n", options.plugin.toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    // A copy of the plug-in's present layout, in which only the first input and output bus are
    // replaced; further buses keep what they had. After the loop it holds the accepted set, which
    // the final report prints.
    auto layout = plugin->getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
    {
        std::fprintf(stderr, "quellum-host: the plug-in has no main input and output\n");
        return 1;
    }
    juce::StringArray tried;
    bool accepted = false;
    for (auto const& set : layoutsFor(channels))
    {
        layout.inputBuses.getReference(0) = set;
        layout.outputBuses.getReference(0) = set;
        tried.add(set.getDescription());
        // The assignment inside the condition is intended: it stores the answer for the check
        // after the loop.
        if ((accepted = plugin->setBusesLayout(layout)))
            break;
    }
    if (!accepted)
    {
        std::fprintf(stderr, "quellum-host: the plug-in takes no layout of %d channels (%s)\n", channels,
                     tried.isEmpty() ? "the framework names none" : tried.joinIntoString(", ").toRawUTF8());
        return 1;
    }

    if (options.stateIn.isNotEmpty() && !restoreState(*plugin, juce::File(options.stateIn)))
        return 1;
    auto const infos = parameterInfos(*plugin);
    if (options.mode)
        if (auto* mode = parameterNamed(*plugin, "Processing mode"))
            mode->setValueNotifyingHost(static_cast<float>(*options.mode));
    // The first refused assignment ends the run with 2, the code for bad arguments. The output
    // file has not been opened by then.
    for (auto const& assignment : options.parameters)
        if (!setParameter(*plugin, infos, assignment))
            return 2;

    plugin->prepareToPlay(rate, options.blockSize);
    // The plug-in reports its latency through the host's message queue.
    quellum::tools::pumpMessagesFor(200);
    // Read once and used for the whole render. It is only right after the message queue has run,
    // and for the layout and parameters set above.
    int const latency = plugin->getLatencySamples();

    int const n = options.blockSize;
    std::vector<float> interleaved(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels));
    juce::AudioBuffer<float> block(channels, n);
    juce::MidiBuffer midi;
    // Frames asked for, frames read and frames written are counted apart, because the output lags
    // behind the input by the latency. written never passes total, and toSkip is the part of the
    // delay still to be dropped.
    sf_count_t const total = inInfo.frames;
    sf_count_t readFrames = 0;
    sf_count_t written = 0;
    sf_count_t toSkip = latency;
    double seconds = 0.0;
    try
    {
        // The output is created inside the try block and only commit() completes it, so an
        // exception on the way leaves no finished file. With an empty input the loop does not run
        // and a file without frames is committed.
        quellum::tools::SoundFileOutput out(options.output.toStdString(), static_cast<int>(rate), channels,
                                            SF_FORMAT_FLOAT);
        // The input, then the latency's worth of silence to flush the plug-in's delay.
        while (written < total)
        {
            auto got = readFrames < total ? sf_readf_float(in, interleaved.data(), n) : 0;
            readFrames += got;
            // interleaved still holds the last output, so whatever the read did not fill must be
            // cleared. This also covers a file that ends earlier than its header says: got is 0,
            // silence goes in, and the output keeps its full length.
            std::fill(interleaved.begin() + got * channels, interleaved.end(), 0.0f);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample(c, i, interleaved[static_cast<std::size_t>(i) * channels + c]);
            // Only processBlock is timed; reading, copying and writing stay out of the real-time
            // factor.
            auto const started = std::chrono::steady_clock::now();
            plugin->processBlock(block, midi);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            int offset = 0;
            if (toSkip > 0)
            {
                offset = static_cast<int>(std::min<sf_count_t>(toSkip, n));
                toSkip -= offset;
            }
            // With total 1000, blocks of 512 and a latency of 600, the first block is dropped
            // whole (offset 512, toSkip 88, keep 0). The second skips 88 and keeps 424, the third
            // keeps 512, and the fourth keeps min(512, 64) = 64, which brings written to 1000 and
            // ends the loop.
            auto const keep = std::min<sf_count_t>(n - offset, total - written);
            for (sf_count_t i = 0; i < keep; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved[static_cast<std::size_t>(i) * channels + c] =
                        block.getSample(c, offset + static_cast<int>(i));
            if (keep > 0)
                out.write(interleaved.data(), keep);
            written += keep;
        }
        out.commit();
    }
    catch (std::exception const& failure)
    {
        std::fprintf(stderr, "quellum-host: %s\n", failure.what());
        return 1;
    }

    // Reached only after a complete render, so a failed one writes no state. It is taken before
    // releaseResources and holds what the plug-in learned while playing.
    if (options.stateOut.isNotEmpty())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        std::string reason;
        if (!morvane::files::SafeFileWriter::write(juce::File(options.stateOut).getFullPathName().toStdString(),
                                                   state.getData(), state.getSize(), reason))
        {
            std::fprintf(stderr, "quellum-host: cannot write the state %s: %s\n", options.stateOut.toRawUTF8(),
                         reason.c_str());
            return 1;
        }
    }
    plugin->releaseResources();
    // Values the plug-in wrote itself (an estimated reverb time) reach the host as messages.
    quellum::tools::pumpMessagesFor(100);

    // The length of the input alone, whereas seconds also includes the blocks that flush the
    // latency.
    double const duration = static_cast<double>(total) / rate;
    auto* const mode = parameterNamed(*plugin, "Processing mode");
    std::printf("%s: %lld frames, %d ch (%s), %.0f Hz, mode %s, latency %d samples (compensated)\n",
                juce::File(options.output).getFileName().toRawUTF8(), static_cast<long long>(total), channels,
                layout.getMainInputChannelSet().getDescription().toRawUTF8(), rate,
                mode != nullptr ? mode->getText(mode->getValue(), 64).toRawUTF8() : "?", latency);
    if (auto const changed = changedParameters(*plugin); changed.isNotEmpty())
        std::printf("parameters: %s\n", changed.toRawUTF8());
    auto* const estimating = parameterNamed(*plugin, "Estimate reverb time");
    auto* const reverbTime = parameterNamed(*plugin, "Reverb time");
    // Values from getValue run from 0 to 1, so for a switch anything above the middle means on.
    if (estimating != nullptr && reverbTime != nullptr && estimating->getValue() > 0.5f)
    {
        // The plug-in keeps its estimate to itself (it is no edit of the user's); its state
        // holds it, and the framework reads the values back from a state it is given.
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        quellum::tools::pumpMessagesFor(50);
        std::printf("estimated reverb time %s\n", reverbTime->getText(reverbTime->getValue(), 64).toRawUTF8());
    }
    quellum::tools::reportRealTimeFactor(seconds, duration);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options const options = quellum::tools::parseCommandLine("quellum-host", [&] { return parse(argc, argv); });
    // Must outlive every plug-in instance. The instances are local to listParameters and run, so
    // they are gone before this goes.
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        return options.listParameters ? listParameters(options) : run(options);
    }
    catch (std::exception const& error)
    {
        std::fprintf(stderr, "quellum-host: %s\n", error.what());
        return 1;
    }
}
