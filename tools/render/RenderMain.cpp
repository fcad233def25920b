// quellum-render: runs the dereverberation engine offline on a WAV file, block by block.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"
#include "dereverb/Dereverberation.h"
#include "plugin/VoiceModelLoader.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ParameterText.h"
#include "tools/common/ToolFiles.h"

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;
using morvane::audio::VoiceModelLoader;
namespace fs = std::filesystem;

namespace
{

// The usage text below repeats this number and the next one by hand, so a change here needs the
// same change there.
constexpr int defaultBlockSize = 512;
// 1 << 20 is 1048576 frames. It bounds the buffers in render(): at this size a stereo run holds
// 1048576 * 2 floats, 8 MiB, in each of its two interleaved buffers.
constexpr int maximumBlockSize = 1 << 20;
// A relative path: modelCandidates() joins it to the program's folder and also hands it to the
// shared folder lookup, so both places need the same layout below them.
constexpr char const* modelFile = "AIModels/QuellumDialogue.rna";

char const* const usageText = R"(usage: quellum-render IN.wav OUT.wav [options]

Runs the dereverberation engine on IN.wav (mono or stereo, any sample rate from
100 Hz to 768 kHz) and writes OUT.wav with the same rate, channels and length.
The engine's latency is compensated: OUT is sample-aligned with IN. The file is
streamed through the engine block by block, so memory stays flat whatever its
length; OUT is written to a temporary file beside it and renamed at the end.

options:
  --mode voice|other     processing mode ("Processing mode", any letter case);
                         default voice
  --param NAME=VALUE     sets a parameter; NAME is its exact display name (for
                         example "Reverb time=1.5"), the label the editor shows
                         ("Reverb time (sec)=1.5") or its index ("2=1.5").
                         VALUE is a number in the parameter's range or, for
                         option and on/off parameters, one of their labels
                         ("ER mode=Estimate", "Residual mode=On", any letter
                         case); anything else is refused with the range or
                         the labels. Repeatable;
                         applied in order, after --mode.
  --model PATH           the model file for Voice mode (the sensitivity control
                         is spliced in after its layer "uconv0"). Without it
                         the Voice model is looked up where the plug-in looks,
                         with this program's folder in place of the plug-in's
                         bundle: <program folder>/AIModels/QuellumDialogue.rna
                         (the build's copy), /usr/share/Morvane/AIModels/...,
                         then $XDG_DATA_HOME (or ~/.local/share)/Morvane/
                         AIModels/...; the first that loads is used (the
                         build's copy must match its digest file, a copy
                         elsewhere only when it has one); with none, Voice
                         mode passes the audio.
  --block N              host block size in samples, 1 .. 1048576; default 512
  --format float|pcm16|pcm24
                         sample format of OUT.wav; default float
  --list-parameters      prints every parameter with its index, range and
                         default, and exits
  --help                 prints this text and exits

Prints what was rendered (mode, latency, the parameters that differ from
their defaults) and the real-time factor (processing time over audio duration,
file reading and writing excluded), also as "rtf=X" on stderr; warns when IN.wav is damaged
(its data is shorter than its header says). Exits 0 on success, 1 when a file
cannot be read, written or processed, 2 for bad arguments.
)";

// What the command line asked for, before the engine has seen any of it. With listParameters set,
// input and output stay empty.
struct Options
{
    std::string input;
    std::string output;
    // Empty when --mode is absent; main() then leaves the engine's own initial mode alone.
    std::optional<int> mode;
    // Raw NAME=VALUE texts in command line order. Names, ranges and labels come from the engine,
    // so they can't be checked until main() has one.
    std::vector<std::string> parameters;
    // An empty string means "not given" and leads to the lookup through modelCandidates().
    std::string model;
    int blockSize = defaultBlockSize;
    int outputFormat = SF_FORMAT_FLOAT;
    bool listParameters = false;
};

using quellum::tools::UsageError;

using quellum::tools::parseNumber;

// Turns the arguments into Options and throws UsageError at the first bad one. Repeating a
// single-valued option replaces the earlier value, while --param values add up.
Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        // Takes the argument after the current one. It captures i by reference, so ++i also makes
        // the loop skip the value: in "--block 256 a.wav" the loop goes on at "a.wav". The value
        // is taken as it stands, even when it begins with a dash.
        auto value = [&](char const* option) -> std::string {
            if (i + 1 >= argc)
                throw UsageError{std::string(option) + " needs a value"};
            return argv[++i];
        };
        if (argument == "--help" || argument == "-h")
        {
            std::fputs(usageText, stdout);
            // Leaves at once, so arguments after --help are not looked at, but a bad one before it
            // has already thrown.
            std::exit(0);
        }
        else if (argument == "--mode")
        {
            std::string const mode = value("--mode");
            options.mode = quellum::tools::parseMode(mode);
            if (!options.mode)
                throw UsageError{"--mode must be voice or other, not \"" + mode + "\""};
        }
        else if (argument == "--param")
        {
            options.parameters.push_back(value("--param"));
        }
        else if (argument == "--model")
        {
            options.model = value("--model");
        }
        else if (argument == "--block")
        {
            options.blockSize = quellum::tools::parseBlockSize(value("--block"), maximumBlockSize);
        }
        else if (argument == "--format")
        {
            std::string const format = value("--format");
            if (format == "float")
                options.outputFormat = SF_FORMAT_FLOAT;
            else if (format == "pcm16")
                options.outputFormat = SF_FORMAT_PCM_16;
            else if (format == "pcm24")
                options.outputFormat = SF_FORMAT_PCM_24;
            else
                throw UsageError{"--format must be float, pcm16 or pcm24, not \"" + format + "\""};
        }
        else if (argument == "--list-parameters")
        {
            options.listParameters = true;
        }
        else if (argument.size() > 1 && argument[0] == '-')
        {
            // A lone "-" has size 1 and so counts as a file name, while "--" ends up here: there
            // is no marker that ends the options.
            throw UsageError{"unknown option \"" + argument + "\""};
        }
        else
        {
            positional.push_back(argument);
        }
    }
    // Must come before the file names are split up, so that --list-parameters works without any.
    if (options.listParameters)
        return options;
    std::tie(options.input, options.output) = quellum::tools::inputAndOutput(positional);
    return options;
}

/** The engine's parameters as the shared parameter text reads them; position = index. */
std::vector<quellum::tools::ParameterInfo> parameterInfos(Dereverberation& engine)
{
    std::vector<quellum::tools::ParameterInfo> infos;
    for (int i = 0; i < engine.getNumOfParameters(); ++i)
    {
        // An index the engine doesn't have keeps this blank entry with an empty name. Leaving it
        // out would shift the later entries away from their engine indices.
        quellum::tools::ParameterInfo info;
        if (engine.hasParameter(i))
        {
            auto const d = engine.getParameterDescription(i);
            info.name = d.name;
            info.minValue = d.minValue;
            info.maxValue = d.maxValue;
            // Formatted by the engine, so the default reads the same way as the values in
            // changedParameters().
            info.defaultText = engine.formatParameterValue(i, d.defaultValue);
            // A discrete parameter gets one label per whole step, both ends included: a range of 0
            // to 2 gives three labels, for 0, 1 and 2. The unit is filled in for continuous
            // parameters alone.
            if (d.discrete)
                for (int option = static_cast<int>(d.minValue); option <= static_cast<int>(d.maxValue); ++option)
                    info.labels.push_back(engine.formatParameterValue(i, static_cast<float>(option)));
            else
                info.unit = d.unit;
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

void listParameters(Dereverberation& engine)
{
    auto infos = parameterInfos(engine);
    // Only the parameters the engine has; a gap in the indices stays a gap.
    std::erase_if(infos, [](auto const& info) { return info.name.empty(); });
    std::fputs(quellum::tools::listParameters(infos).c_str(), stdout);
}

void applyParameter(Dereverberation& engine, std::string const& assignment)
{
    std::string error;
    // The list is rebuilt for each assignment, so it describes the engine as the earlier
    // assignments left it. On failure the reason arrives in error and is rethrown, which main()
    // turns into exit code 2.
    auto const parsed = quellum::tools::parseAssignment(parameterInfos(engine), assignment, error);
    if (!parsed)
        throw UsageError{error};
    engine.setParameterValue(parsed->index, static_cast<float>(parsed->value), nullptr, false);
}

/** The parameters whose values differ from their defaults, as "name=value" texts. */
std::string changedParameters(Dereverberation& engine)
{
    std::string changed;
    for (int i = 0; i < engine.getNumOfParameters(); ++i)
    {
        // The mode is left out because main() prints it on its own summary line.
        if (!engine.hasParameter(i) || i == Dereverberation::processingModeIndex)
            continue;
        auto const d = engine.getParameterDescription(i);
        auto const text = engine.formatParameterValue(i, engine.getParameterValue(i));
        // Compares the formatted texts, not the floats, so a difference too small to show in the
        // text is not listed.
        if (text != engine.formatParameterValue(i, d.defaultValue))
            changed += (changed.empty() ? "" : ", ") + d.name + "=" + text;
    }
    return changed;
}

/** Where the Voice model is looked up when --model is not given, first one that loads wins:
    this program's folder (the build's copy, which must match its digest) in place of the
    plug-in's bundle, then the plug-in's shared data folders. */
std::vector<VoiceModelLoader::Candidate> modelCandidates()
{
    std::vector<VoiceModelLoader::Candidate> candidates;
    std::error_code error;
    // On Linux this link names the running executable, so the result doesn't depend on the working
    // directory. With the error_code overload a failed read doesn't throw; the program's folder is
    // then left out and the shared places remain.
    auto const program = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        candidates.push_back({juce::File((program.parent_path() / modelFile).string()), true});
    for (auto const& candidate : VoiceModelLoader::sharedCandidates(modelFile))
        candidates.push_back(candidate);
    return candidates;
}

/** A libsndfile handle, closed on destruction. */
struct SoundFile
{
    // Null until sf_open succeeds, which the destructor checks. Each destruction closes the
    // handle, so keep one object per handle and pass the raw pointer on, as main() does for
    // render().
    SNDFILE* handle = nullptr;
    // Zeroed because sf_open expects the format field to be 0 when it opens an ordinary file for
    // reading.
    SF_INFO info{};
    ~SoundFile()
    {
        if (handle != nullptr)
            sf_close(handle);
    }
};

struct RenderResult
{
    // Frames actually read from the input, not the count in its header.
    std::int64_t frames = 0;
    // Time spent inside engine.process() alone, summed over the blocks.
    double seconds = 0.0;
};

/** Streams the input through the engine and writes the output aligned with it. The engine
    returns each sample at its input position, only later; after the input, silence is fed
    until as many samples came back as went in. Memory: one block in each direction. */
RenderResult render(Dereverberation& engine, SNDFILE* input, quellum::tools::SoundFileOutput& output, int channels,
                    int blockSize)
{
    int const latency = engine.getProcessingInfo().latencySamples;
    auto const block = static_cast<std::size_t>(blockSize);
    auto const width = static_cast<std::size_t>(channels);
    // Both buffers are interleaved as libsndfile wants them, whereas the engine's signals keep one
    // row per channel; the loops below convert between the two.
    std::vector<float> in(block * width);
    std::vector<float> out(block * width);
    RenderResult result;
    std::int64_t written = 0;
    std::int64_t fedAfterEnd = 0;
    bool ended = false;
    // Enough silence to push the last input sample through any delay the engine reports.
    std::int64_t const tail = latency + 2 * static_cast<std::int64_t>(blockSize) + 16384;
    while (!ended || (written < result.frames && fedAfterEnd < tail))
    {
        sf_count_t got = 0;
        if (!ended)
        {
            // A short read marks the end. With blocks of 512, an input of 1000 frames ends on the
            // second read (488 frames), while one of 1024 needs a third read that returns 0.
            got = sf_readf_float(input, in.data(), blockSize);
            result.frames += got;
            ended = got < blockSize;
        }
        // Counts just the silent part of the block: 512 - 488 = 24 frames in the first case above,
        // then 512 for each further block.
        if (ended)
            fedAfterEnd += blockSize - got;

        // The engine queues the blocks it is given (sharing their stores): a new one each time.
        Signal32 signal(channels, blockSize);
        for (int c = 0; c < channels; ++c)
        {
            float* row = signal.getChannel(c);
            // Frame i of channel c sits at i * width + c, so frame 3 of the second stereo channel
            // is in[7]. Past got the buffer still holds samples of the previous block, hence the
            // explicit zeros.
            for (int i = 0; i < blockSize; ++i)
                row[i] = i < got ? in[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(c)] : 0.0f;
        }
        auto const start = std::chrono::steady_clock::now();
        Signal32 const processed = engine.process(signal, false);
        result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With fewer channels than the file there is no full frame to write, and getChannel(c)
        // below would ask for a missing row. Nothing is counted as written, and the loop goes on,
        // bounded by the tail once the input has ended.
        if (processed.getNumChannels() < channels)
            continue;

        // Before the input ended its length is unknown, but never less than what came back.
        std::int64_t const room = ended ? result.frames - written : processed.getNumSamples();
        // Cuts off the silence that follows the last input frame: with 1000 frames read and 600
        // written, a returned block of 512 gives 400.
        int const take = static_cast<int>(std::min<std::int64_t>(processed.getNumSamples(), room));
        // The engine may return more than one block at a time, but out holds just one. With blocks
        // of 512, a take of 1200 is written as 512, 512 and 176.
        for (int offset = 0; offset < take; offset += blockSize)
        {
            int const count = std::min(blockSize, take - offset);
            for (int c = 0; c < channels; ++c)
            {
                float const* row = processed.getChannel(c) + offset;
                for (int i = 0; i < count; ++i)
                    out[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(c)] = row[i];
            }
            output.write(out.data(), count);
            written += count;
        }
    }
    // A delay longer than the engine reported would leave the end short: keep the length.
    std::fill(out.begin(), out.end(), 0.0f);
    // Pads with the zeros just filled in, in pieces of at most one block. An empty input has 0
    // frames, so nothing is written here.
    while (written < result.frames)
    {
        auto const count = static_cast<sf_count_t>(std::min<std::int64_t>(blockSize, result.frames - written));
        output.write(out.data(), count);
        written += count;
    }
    return result;
}

} // namespace

// The order of the steps matters: format, mode, parameters, model, reset, render, commit. Mode
// comes before the parameters so that --param can override it, and the model lookup depends on the
// mode that results.
int main(int argc, char** argv)
{
    Options const options =
        quellum::tools::parseCommandLine("quellum-render", [&] { return parseArguments(argc, argv); });

    try
    {
        // Needed even for --list-parameters, since names, ranges and defaults are read from the
        // engine; that path returns before any file is opened.
        Dereverberation engine;
        if (options.listParameters)
        {
            listParameters(engine);
            return 0;
        }

        // A local inside the try block, so the file is closed on each return and on an exception.
        SoundFile input;
        input.handle = sf_open(options.input.c_str(), SFM_READ, &input.info);
        // With no handle to ask, sf_strerror(nullptr) gives the reason for the last failed open.
        if (input.handle == nullptr)
            throw std::runtime_error("cannot read \"" + options.input + "\": " + sf_strerror(nullptr));
        int const channels = input.info.channels;
        int const rate = input.info.samplerate;
        if (channels < 1 || channels > 2)
            throw std::runtime_error("\"" + options.input + "\" has " + std::to_string(channels) +
                                     " channels; only mono and stereo are supported");
        // Damage gives a warning but doesn't stop the run: render() goes on with the frames that
        // can be read.
        if (auto const damage = quellum::tools::wavDamage(options.input))
            std::fprintf(stderr, "quellum-render: warning: \"%s\" is damaged: %s\n", options.input.c_str(),
                         damage->c_str());

        // One format serves as both input and output, so the engine keeps the rate and channel
        // count that the output file is opened with.
        AudioFormat format;
        format.createDefaultChannelMapping(channels);
        format.sampleRate = rate;
        if (!engine.setFormat(format, format))
        {
            std::fprintf(stderr, "quellum-render: the engine does not accept a sample rate of %d Hz\n", rate);
            return 1;
        }
        // Bad assignments come to light here, after the input was opened. A command with both an
        // unreadable input and a bad --param therefore exits with 1, not 2.
        try
        {
            if (options.mode)
                engine.setParameterValue(Dereverberation::processingModeIndex, static_cast<float>(*options.mode),
                                         nullptr, false);
            for (auto const& assignment : options.parameters)
                applyParameter(engine, assignment);
        }
        catch (UsageError const& error)
        {
            std::fprintf(stderr, "quellum-render: %s\n", error.message.c_str());
            return 2;
        }
        // Read back from the engine instead of from options.mode, which may be empty or overridden
        // by a --param.
        int const mode = static_cast<int>(engine.getParameterValue(Dereverberation::processingModeIndex));

        // An explicit model must load (checked against a digest file beside it when there is
        // one); the looked-up one matters only in Voice mode, and a refused copy gives way to
        // the next place.
        std::string model;
        if (!options.model.empty())
        {
            // The list has a single candidate, so the first refusal is the reason for the failure.
            // The model is loaded in either mode, though the summary names it in Voice mode alone.
            auto const result = VoiceModelLoader::loadFirst(engine, {{juce::File(options.model), false}});
            if (!result.hasLoaded())
            {
                std::fprintf(stderr, "quellum-render: cannot load the model file \"%s\": %s\n",
                             options.model.c_str(), result.refusals.front().reason.c_str());
                return 1;
            }
            model = options.model;
        }
        else if (mode == Dereverberation::Voice)
        {
            // Finding no model is not an error here: the refusals are reported, model stays empty
            // and the run continues.
            auto const result = VoiceModelLoader::loadFirst(engine, modelCandidates());
            result.report("quellum-render");
            if (result.hasLoaded())
                model = result.loaded.getFullPathName().toStdString();
        }
        // Comes after the last setting and the model, and before the latency is read, both here
        // and again in render().
        engine.reset();

        int const latency = engine.getProcessingInfo().latencySamples;
        // Opened once the input, format, parameters and model have been accepted, so the failures
        // above return before the output is touched.
        quellum::tools::SoundFileOutput output(options.output, rate, channels, options.outputFormat);
        RenderResult const result = render(engine, input.handle, output, channels, options.blockSize);
        // Reached when every write has returned normally; an exception from render() skips it, and
        // the output is not put in place.
        output.commit();

        // 96000 frames at 48000 Hz give 2 seconds. An empty input gives 0, which is also what
        // reportRealTimeFactor() then receives.
        double const duration = static_cast<double>(result.frames) / rate;
        // Empty outside Voice mode, even when --model was given and loaded.
        std::string const modelNote = mode != Dereverberation::Voice ? ""
                                      : model.empty()                ? " (no model: audio passes)"
                                                                     : " (model " + model + ")";
        std::printf("%s: %d Hz, %d channel(s), %.2f s, mode %s%s, latency %d samples (compensated)\n",
                    options.input.c_str(), rate, channels, duration, mode == Dereverberation::Other ? "Other" : "Voice",
                    modelNote.c_str(), latency);
        if (auto const changed = changedParameters(engine); !changed.empty())
            std::printf("parameters: %s\n", changed.c_str());
        quellum::tools::reportRealTimeFactor(result.seconds, duration);
        std::printf("wrote %s\n", options.output.c_str());
        return 0;
    }
    catch (std::exception const& error)
    {
        std::fprintf(stderr, "quellum-render: %s\n", error.what());
        return 1;
    }
}
