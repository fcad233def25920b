// quellum-host IN.wav OUT.wav [--plugin BUNDLE] [--param NAME=VALUE ...]
//                            [--state-in FILE] [--state-out FILE] [--block N]
//
// Runs a VST3 plug-in over a WAV file the way a host does: the plug-in is loaded from its
// bundle through JUCE's VST3 hosting, prepared for the file's rate and channel count, fed in
// blocks, and its latency is taken off the output so OUT lines up with IN sample for sample.
// Parameters are set by their name as the host shows it and take the value in the
// parameter's own unit ("Reverb time=1.5") or an option label ("Processing mode=Other").

#include <juce_audio_processors/juce_audio_processors.h>

#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
// The Linux message loop's single step; JUCE 7 offers no public dispatch loop without
// modal loops, and the host needs one to receive what the plug-in posts.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// Filled by parse() and read-only afterwards. An empty stateIn or stateOut means that step is
// skipped.
struct Options
{
    juce::String input;
    juce::String output;
    juce::String plugin = QUELLUM_VST3_BUNDLE;
    juce::StringArray parameters;
    juce::String stateIn;
    juce::String stateOut;
    int blockSize = 512;
};

void usage()
{
    std::fprintf(stderr, "usage: quellum-host IN.wav OUT.wav [--plugin BUNDLE] [--param NAME=VALUE ...]\n"
                         "                    [--state-in FILE] [--state-out FILE] [--block N]\n"
                         "  --plugin     the .vst3 bundle (default: the build's own)\n"
                         "  --param      a parameter by its name, in its own unit or by option label\n"
                         "  --state-in   restore a state saved by --state-out before rendering\n"
                         "  --state-out  save the plug-in's state after rendering\n"
                         "  --block      samples per block, 1..8192 (default 512)\n");
}

// Returns false for bad arguments and for --help alike; main() then prints the usage and exits
// with 2.
bool parse(int argc, char** argv, Options& options)
{
    juce::StringArray positional;
    for (int i = 1; i < argc; ++i)
    {
        juce::String const arg = juce::CharPointer_UTF8(argv[i]);
        // Takes the following argument and moves i past it, so the loop doesn't read an option's
        // value as an argument of its own. At the end of the line it gives an empty string: a
        // trailing --block becomes 0 and fails the range check below.
        auto next = [&]() -> juce::String {
            return i + 1 < argc ? juce::String(juce::CharPointer_UTF8(argv[++i])) : juce::String();
        };
        if (arg == "--help" || arg == "-h")
            return false;
        if (arg == "--plugin")
            options.plugin = next();
        else if (arg == "--param")
            options.parameters.add(next());
        else if (arg == "--state-in")
            options.stateIn = next();
        else if (arg == "--state-out")
            options.stateOut = next();
        else if (arg == "--block")
            options.blockSize = next().getIntValue();
        else if (arg.startsWith("--"))
        {
            std::fprintf(stderr, "unknown option %s\n", arg.toRawUTF8());
            return false;
        }
        else
            positional.add(arg);
    }
    // Text with no leading number also reaches this check as 0, because getIntValue() doesn't
    // report errors. The upper bound limits the buffers that run() sizes from blockSize.
    if (positional.size() != 2 || options.blockSize < 1 || options.blockSize > 8192)
        return false;
    options.input = positional[0];
    options.output = positional[1];
    return true;
}

/** Lets the host's message queue deliver what the plug-in posted (latency, parameters). */
void pumpMessages(int milliseconds)
{
    auto const end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    // Sleeps only when the queue is empty, so a backlog is worked off without pauses. The call
    // lasts the full time even when nothing arrives.
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

/** Sets a parameter by its host name; false with a message when it cannot. */
bool setParameter(juce::AudioPluginInstance& plugin, juce::String const& assignment)
{
    // Splits at the first '=', so a value may itself contain one. "Reverb time = 1.5" gives
    // "Reverb time" and "1.5".
    auto const name = assignment.upToFirstOccurrenceOf("=", false, false).trim();
    auto const value = assignment.fromFirstOccurrenceOf("=", false, false).trim();
    if (!assignment.containsChar('=') || name.isEmpty() || value.isEmpty())
    {
        std::fprintf(stderr, "--param needs NAME=VALUE, got \"%s\"\n", assignment.toRawUTF8());
        return false;
    }
    for (auto* parameter : plugin.getParameters())
    {
        // The name must match exactly, including case, while option labels below ignore case. If
        // two parameters share a name, the first one is set.
        if (parameter->getName(256) != name)
            continue;
        // Option labels first (the text of each step), then a number in the parameter's unit.
        int const steps = parameter->getNumSteps();
        // The upper bound keeps parameters with a huge step count, as continuous ones report, from
        // being scanned label by label. The lower bound keeps the division by steps - 1 away from
        // zero.
        if (steps >= 2 && steps <= 64)
            for (int k = 0; k < steps; ++k)
            {
                // Steps are spread evenly over the normalised range 0 to 1: with three steps, k =
                // 0, 1, 2 gives 0, 0.5 and 1.
                float const x = static_cast<float>(k) / static_cast<float>(steps - 1);
                if (parameter->getText(x, 256).equalsIgnoreCase(value))
                {
                    parameter->setValueNotifyingHost(x);
                    return true;
                }
            }
        // getValueForText() returns a float for whatever text it gets and can't signal a failure,
        // so a mistyped label has to be turned away here.
        if (!value.containsAnyOf("0123456789"))
        {
            std::fprintf(stderr, "\"%s\" is no value of \"%s\"\n", value.toRawUTF8(), name.toRawUTF8());
            return false;
        }
        // getValueForText() turns the text into the normalised 0 to 1 value that
        // setValueNotifyingHost() expects.
        parameter->setValueNotifyingHost(parameter->getValueForText(value));
        return true;
    }
    std::fprintf(stderr, "the plug-in has no parameter \"%s\"\n", name.toRawUTF8());
    return false;
}

// Returns the process exit code: 0 on success, 2 for arguments that can't be used, 1 when a file
// or the plug-in fails. The order matters: layout, state and parameters are set before
// prepareToPlay(), and latency is read after it.
int run(Options const& options)
{
    // The second comparison follows symbolic links, so an OUT that links to IN is caught as well.
    if (juce::File(options.input) == juce::File(options.output) ||
        juce::File(options.output).getLinkedTarget() == juce::File(options.input).getLinkedTarget())
    {
        std::fprintf(stderr, "IN and OUT are the same file\n");
        return 2;
    }

    SF_INFO inInfo{};
    SNDFILE* in = sf_open(options.input.toRawUTF8(), SFM_READ, &inInfo);
    if (in == nullptr)
    {
        std::fprintf(stderr, "cannot read %s: %s\n", options.input.toRawUTF8(), sf_strerror(nullptr));
        return 1;
    }
    // Closes the input on every return path below.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> inCloser(in, sf_close);
    int const channels = inInfo.channels;
    double const rate = inInfo.samplerate;
    if (channels < 1 || channels > 14)
    {
        std::fprintf(stderr, "%d channels: the plug-in takes 1 to 14\n", channels);
        return 1;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, options.plugin);
    if (found.isEmpty())
    {
        std::fprintf(stderr, "no VST3 plug-in in %s\n", options.plugin.toRawUTF8());
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, options.blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", options.plugin.toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    // Starts from the plug-in's current layout and changes only the first input and output bus;
    // further buses keep their arrangement.
    auto layout = plugin->getBusesLayout();
    auto const set = juce::AudioChannelSet::canonicalChannelSet(channels).size() == channels
                         ? juce::AudioChannelSet::canonicalChannelSet(channels)
                         : juce::AudioChannelSet::namedChannelSet(channels);
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return 1;
    layout.inputBuses.getReference(0) = set;
    layout.outputBuses.getReference(0) = set;
    if (!plugin->setBusesLayout(layout))
    {
        std::fprintf(stderr, "the plug-in refuses %d channels (%s)\n", channels, set.getDescription().toRawUTF8());
        return 1;
    }

    // Restored before the parameters are applied, so a --param on the command line overrides the
    // value held in the state.
    if (options.stateIn.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (!juce::File(options.stateIn).loadFileAsData(state))
        {
            std::fprintf(stderr, "cannot read the state %s\n", options.stateIn.toRawUTF8());
            return 1;
        }
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    // The first assignment that fails ends the run, before any output file has been created.
    for (auto const& assignment : options.parameters)
        if (!setParameter(*plugin, assignment))
            return 2;

    plugin->prepareToPlay(rate, options.blockSize);
    // The plug-in reports its latency through the host's message queue.
    pumpMessages(200);
    // Read once; a latency change during rendering would not alter how much is skipped.
    int const latency = plugin->getLatencySamples();

    // Written to a temporary file first: a failure never leaves a half-written OUT.
    juce::File const outFile(options.output);
    // Placed in OUT's own folder, so the final move stays within one directory: "mix.wav" is first
    // written as ".mix.wav.part".
    auto const temporary = outFile.getSiblingFile("." + outFile.getFileName() + ".part");
    SF_INFO outInfo = inInfo;
    // Rate and channel count carry over from the input. Float samples keep peaks above full scale
    // that an integer format would clip.
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(temporary.getFullPathName().toRawUTF8(), SFM_WRITE, &outInfo);
    if (out == nullptr)
    {
        std::fprintf(stderr, "cannot write %s: %s\n", temporary.getFullPathName().toRawUTF8(), sf_strerror(nullptr));
        return 1;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> outCloser(out, sf_close);

    int const n = options.blockSize;
    std::vector<float> interleaved(static_cast<std::size_t>(n) * channels);
    juce::AudioBuffer<float> block(channels, n);
    juce::MidiBuffer midi;
    sf_count_t const total = inInfo.frames;
    sf_count_t readFrames = 0;
    sf_count_t written = 0;
    sf_count_t toSkip = latency;
    auto const started = std::chrono::steady_clock::now();
    // The input, then the latency's worth of silence to flush the plug-in's delay.
    while (written < total)
    {
        auto got = readFrames < total ? sf_readf_float(in, interleaved.data(), n) : 0;
        readFrames += got;
        // The buffer still holds the previous block's output, so whatever the read didn't fill
        // must be cleared.
        std::fill(interleaved.begin() + got * channels, interleaved.end(), 0.0f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample(c, i, interleaved[static_cast<std::size_t>(i) * channels + c]);
        plugin->processBlock(block, midi);
        int offset = 0;
        if (toSkip > 0)
        {
            // A latency longer than a block is used up over several passes: 1200 samples at 512
            // per block skip 512, 512 and 176.
            offset = static_cast<int>(std::min<sf_count_t>(toSkip, n));
            toSkip -= offset;
        }
        auto const keep = std::min<sf_count_t>(n - offset, total - written);
        // Moves the kept frames to the front of the buffer. Overwriting the input there is
        // harmless, as it was already copied into block.
        for (sf_count_t i = 0; i < keep; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t>(i) * channels + c] =
                    block.getSample(c, offset + static_cast<int>(i));
        if (keep > 0 && sf_writef_float(out, interleaved.data(), keep) != keep)
        {
            std::fprintf(stderr, "writing %s failed\n", options.output.toRawUTF8());
            // The file is closed before it is deleted.
            outCloser.reset();
            temporary.deleteFile();
            return 1;
        }
        written += keep;
    }
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Closing completes the WAV header and data, so it must come before the move.
    outCloser.reset();
    if (!temporary.moveFileTo(outFile))
    {
        std::fprintf(stderr, "cannot move the result to %s\n", options.output.toRawUTF8());
        temporary.deleteFile();
        return 1;
    }

    // OUT is already in place here, so a failure to save the state returns 1 but leaves the audio
    // complete.
    if (options.stateOut.isNotEmpty())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        if (!juce::File(options.stateOut).replaceWithData(state.getData(), state.getSize()))
        {
            std::fprintf(stderr, "cannot write the state %s\n", options.stateOut.toRawUTF8());
            return 1;
        }
    }
    plugin->releaseResources();
    double const duration = static_cast<double>(total) / rate;
    // Processing time divided by audio length: 2 seconds for a 10 second file prints 0.2. An empty
    // input prints 0 instead of dividing by zero.
    std::printf("%s: %lld frames, %d ch, %.0f Hz, latency %d samples, real-time factor %.4f\n",
                outFile.getFileName().toRawUTF8(), static_cast<long long>(total), channels, rate, latency,
                duration > 0.0 ? seconds / duration : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        usage();
        return 2;
    }
    // Must outlive the plug-in, which run() destroys before it returns.
    juce::ScopedJuceInitialiser_GUI framework;
    return run(options);
}
