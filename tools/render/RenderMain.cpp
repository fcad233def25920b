// quellum-render: runs the dereverberation engine offline on a WAV file.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sndfile.h>

#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"
#include "dereverb/Dereverberation.h"

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

namespace
{

constexpr int defaultBlockSize = 512;
constexpr int maximumBlockSize = 1 << 20;

char const* const usageText = R"(usage: quellum-render IN.wav OUT.wav [options]

Runs the dereverberation engine on IN.wav (mono or stereo, any sample rate from
100 Hz to 768 kHz) and writes OUT.wav with the same rate, channels and length.
The engine's latency is compensated: OUT is sample-aligned with IN.

options:
  --mode voice|other     processing mode ("Processing mode"); default voice
  --param NAME=VALUE     sets a parameter; NAME is its exact display name (for
                         example "Reverb time=1.5") or its index ("2=1.5").
                         VALUE is a number in the parameter's range or, for
                         option and on/off parameters, one of their labels
                         ("ER mode=Estimate", "Residual mode=On"). Repeatable;
                         applied in order, after --mode.
  --model PATH           loads a model file for Voice mode (the sensitivity
                         control is spliced in after its layer "uconv0").
                         Without a model Voice mode passes the audio through.
  --block N              host block size in samples, 1 .. 1048576; default 512
  --format float|pcm16|pcm24
                         sample format of OUT.wav; default float
  --list-parameters      prints every parameter with its index, range and
                         default, and exits
  --help                 prints this text and exits

Prints the latency and the real-time factor (processing time over audio
duration, file reading and writing excluded). Exits 0 on success, 1 when a
file cannot be read, written or processed, 2 for bad arguments.
)";

struct Options
{
    std::string input;
    std::string output;
    std::optional<int> mode;
    std::vector<std::string> parameters;
    std::string model;
    int blockSize = defaultBlockSize;
    int outputFormat = SF_FORMAT_FLOAT;
    bool listParameters = false;
};

struct UsageError
{
    std::string message;
};

std::optional<double> parseNumber(std::string_view text)
{
    double value = 0.0;
    char const* const end = text.data() + text.size();
    auto const [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        auto value = [&](char const* option) -> std::string {
            if (i + 1 >= argc)
                throw UsageError{std::string(option) + " needs a value"};
            return argv[++i];
        };
        if (argument == "--help" || argument == "-h")
        {
            std::fputs(usageText, stdout);
            std::exit(0);
        }
        else if (argument == "--mode")
        {
            std::string const mode = value("--mode");
            if (mode == "voice")
                options.mode = Dereverberation::Voice;
            else if (mode == "other")
                options.mode = Dereverberation::Other;
            else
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
            std::string const text = value("--block");
            auto const number = parseNumber(text);
            if (!number || *number != std::floor(*number) || *number < 1 || *number > maximumBlockSize)
                throw UsageError{"--block must be a whole number from 1 to " + std::to_string(maximumBlockSize) +
                                 ", not \"" + text + "\""};
            options.blockSize = static_cast<int>(*number);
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
            throw UsageError{"unknown option \"" + argument + "\""};
        }
        else
        {
            positional.push_back(argument);
        }
    }
    if (options.listParameters)
        return options;
    if (positional.size() != 2)
        throw UsageError{"expected IN.wav and OUT.wav, got " + std::to_string(positional.size()) + " file name(s)"};
    options.input = positional[0];
    options.output = positional[1];
    if (options.input == options.output)
        throw UsageError{"IN.wav and OUT.wav must be different files"};
    return options;
}

int findParameter(Dereverberation& engine, std::string const& name)
{
    for (int i = 0; i < engine.getNumOfParameters(); ++i)
        if (engine.hasParameter(i) && engine.getParameterDescription(i).name == name)
            return i;
    if (auto const index = parseNumber(name))
        if (*index == std::floor(*index) && *index >= 0 && *index < engine.getNumOfParameters() &&
            engine.hasParameter(static_cast<int>(*index)))
            return static_cast<int>(*index);
    return -1;
}

/** Parses VALUE for parameter `index`: a number in its range, or a label of an option or
    on/off parameter. */
std::optional<float> parseValue(Dereverberation& engine, int index, std::string const& text)
{
    auto const description = engine.getParameterDescription(index);
    if (description.discrete)
    {
        for (int option = static_cast<int>(description.minValue); option <= static_cast<int>(description.maxValue);
             ++option)
            if (engine.formatParameterValue(index, static_cast<float>(option)) == text)
                return static_cast<float>(option);
    }
    auto const number = parseNumber(text);
    if (!number || *number < description.minValue || *number > description.maxValue)
        return std::nullopt;
    if (description.discrete && *number != std::floor(*number))
        return std::nullopt;
    return static_cast<float>(*number);
}

std::string describeRange(Dereverberation& engine, int index)
{
    auto const d = engine.getParameterDescription(index);
    std::string range;
    if (d.discrete)
    {
        for (int option = static_cast<int>(d.minValue); option <= static_cast<int>(d.maxValue); ++option)
            range += (range.empty() ? "" : ", ") + std::to_string(option) + " \"" +
                     engine.formatParameterValue(index, static_cast<float>(option)) + "\"";
        return range;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%g .. %g %s", static_cast<double>(d.minValue), static_cast<double>(d.maxValue),
                  d.unit.c_str());
    return text;
}

void listParameters(Dereverberation& engine)
{
    for (int i = 0; i < engine.getNumOfParameters(); ++i)
    {
        if (!engine.hasParameter(i))
            continue;
        auto const d = engine.getParameterDescription(i);
        std::printf("%2d  %-28s  %s  (default %s)\n", i, ("\"" + d.name + "\"").c_str(),
                    describeRange(engine, i).c_str(), engine.formatParameterValue(i, d.defaultValue).c_str());
    }
}

void applyParameter(Dereverberation& engine, std::string const& assignment)
{
    auto const equals = assignment.find('=');
    if (equals == std::string::npos)
        throw UsageError{"--param needs NAME=VALUE, not \"" + assignment + "\""};
    std::string const name = assignment.substr(0, equals);
    std::string const text = assignment.substr(equals + 1);
    int const index = findParameter(engine, name);
    if (index < 0)
        throw UsageError{"no parameter named \"" + name + "\" (see --list-parameters)"};
    auto const value = parseValue(engine, index, text);
    if (!value)
        throw UsageError{"\"" + text + "\" is no value of \"" + engine.getParameterDescription(index).name +
                         "\"; expected " + describeRange(engine, index)};
    engine.setParameterValue(index, *value, nullptr, false);
}

struct Audio
{
    int rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> samples; // per channel
};

Audio readWav(std::string const& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read \"" + path + "\": " + sf_strerror(nullptr));
    Audio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    if (info.channels < 1 || info.channels > 2)
    {
        sf_close(file);
        throw std::runtime_error("\"" + path + "\" has " + std::to_string(info.channels) +
                                 " channels; only mono and stereo are supported");
    }
    std::vector<float> interleaved;
    std::vector<float> chunk(static_cast<std::size_t>(65536 * info.channels));
    for (;;)
    {
        sf_count_t const got = sf_readf_float(file, chunk.data(), 65536);
        if (got <= 0)
            break;
        interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    sf_close(file);
    std::size_t const frames = interleaved.size() / static_cast<std::size_t>(info.channels);
    audio.samples.assign(static_cast<std::size_t>(info.channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.samples[static_cast<std::size_t>(c)][i] =
                interleaved[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)];
    return audio;
}

void writeWav(std::string const& path, Audio const& audio, int format)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write \"" + path + "\": " + sf_strerror(nullptr));
    if (format != SF_FORMAT_FLOAT)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::size_t const frames = audio.samples.empty() ? 0 : audio.samples[0].size();
    std::vector<float> interleaved(frames * static_cast<std::size_t>(audio.channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < audio.channels; ++c)
            interleaved[i * static_cast<std::size_t>(audio.channels) + static_cast<std::size_t>(c)] =
                audio.samples[static_cast<std::size_t>(c)][i];
    sf_count_t const written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    int const closed = sf_close(file);
    if (written != static_cast<sf_count_t>(frames) || closed != 0)
        throw std::runtime_error("writing \"" + path + "\" failed");
}

/** Runs the engine over the whole input and returns the output aligned with it. The engine
    returns each sample at its input position, only later; feeding silence after the input
    until as many samples came back as went in removes the delay. */
Audio render(Dereverberation& engine, Audio const& input, int blockSize, double& seconds)
{
    auto const channels = input.channels;
    auto const length = static_cast<std::int64_t>(input.samples[0].size());
    int const latency = engine.getProcessingInfo().latencySamples;
    Audio output{input.rate, channels, std::vector<std::vector<float>>(static_cast<std::size_t>(channels))};
    for (auto& channel : output.samples)
        channel.reserve(static_cast<std::size_t>(length));

    // Enough silence to push the last input sample through any delay the engine reports.
    std::int64_t const total = length + latency + 2 * static_cast<std::int64_t>(blockSize) + 16384;
    auto const start = std::chrono::steady_clock::now();
    for (std::int64_t position = 0; position < total && static_cast<std::int64_t>(output.samples[0].size()) < length;
         position += blockSize)
    {
        // The engine queues the blocks it is given (sharing their stores): a new one each time.
        Signal32 block(channels, blockSize);
        for (int c = 0; c < channels; ++c)
        {
            float* row = block.getChannel(c);
            auto const& source = input.samples[static_cast<std::size_t>(c)];
            for (int i = 0; i < blockSize; ++i)
                row[i] = position + i < length ? source[static_cast<std::size_t>(position + i)] : 0.0f;
        }
        Signal32 const out = engine.process(block, false);
        if (out.getNumChannels() < channels)
            continue;
        for (int c = 0; c < channels; ++c)
        {
            auto& target = output.samples[static_cast<std::size_t>(c)];
            float const* row = out.getChannel(c);
            std::int64_t const room = length - static_cast<std::int64_t>(target.size());
            int const take = static_cast<int>(std::min<std::int64_t>(out.getNumSamples(), room));
            target.insert(target.end(), row, row + take);
        }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& channel : output.samples)
        channel.resize(static_cast<std::size_t>(length), 0.0f);
    return output;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try
    {
        options = parseArguments(argc, argv);
    }
    catch (UsageError const& error)
    {
        std::fprintf(stderr, "quellum-render: %s\n(quellum-render --help shows the usage)\n", error.message.c_str());
        return 2;
    }

    try
    {
        Dereverberation engine;
        if (options.listParameters)
        {
            listParameters(engine);
            return 0;
        }

        Audio const input = readWav(options.input);
        AudioFormat format;
        format.createDefaultChannelMapping(input.channels);
        format.sampleRate = input.rate;
        if (!engine.setFormat(format, format))
        {
            std::fprintf(stderr, "quellum-render: the engine does not accept a sample rate of %d Hz\n", input.rate);
            return 1;
        }
        if (!options.model.empty() && !engine.loadVoiceModel(options.model))
        {
            std::fprintf(stderr, "quellum-render: cannot load the model file \"%s\"\n", options.model.c_str());
            return 1;
        }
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
        engine.reset();

        int const mode = static_cast<int>(engine.getParameterValue(Dereverberation::processingModeIndex));
        int const latency = engine.getProcessingInfo().latencySamples;
        double seconds = 0.0;
        Audio const output = render(engine, input, options.blockSize, seconds);
        writeWav(options.output, output, options.outputFormat);

        double const duration = static_cast<double>(input.samples[0].size()) / input.rate;
        std::printf(
            "%s: %d Hz, %d channel(s), %.2f s, mode %s%s, latency %d samples (compensated)\n", options.input.c_str(),
            input.rate, input.channels, duration, mode == Dereverberation::Other ? "Other" : "Voice",
            mode == Dereverberation::Voice && options.model.empty() ? " (no model: audio passes)" : "", latency);
        std::printf("real-time factor %.4f (%.3f s of processing for %.2f s of audio)\n",
                    duration > 0.0 ? seconds / duration : 0.0, seconds, duration);
        std::printf("wrote %s\n", options.output.c_str());
        return 0;
    }
    catch (std::exception const& error)
    {
        std::fprintf(stderr, "quellum-render: %s\n", error.what());
        return 1;
    }
}
