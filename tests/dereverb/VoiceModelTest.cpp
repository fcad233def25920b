#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"
#include "core/files/FileStream.h"
#include "dereverb/Dereverberation.h"
#include "neural/BaseLayer.h"
#include "neural/LayerType.h"
#include "neural/ControlLayer.h"
#include "neural/NeuralModel.h"
#include "neural/OutputLayer.h"
#include "neural/InputLayer.h"

// The shipped Voice-mode network on held-out material that its training never saw (other
// voices, recorded talkers, other seeds): the exported graph must stream what torch computed,
// and the engine with it must come closer to the early target (direct path + 50 ms) than the
// input while keeping the speech level, clear the pauses, beat the conventional model given
// the true reverb time, and a zeroed-weights copy must not.

namespace morvane::audio
{
namespace
{

constexpr int frameSize = 2048;
constexpr int hop = 512;
constexpr int bandFirst = 1; // figures over bins 1 .. 511 (23 Hz .. 12 kHz), the material's band
constexpr int bandEnd = 512;

// Bounds of the mean figures over the committed clips, set well inside what the shipped model
// reaches on this and on re-drawn sets of ten clips, and well outside what a constant mask reaches
// (tools/voice/README.md lists the figures).
constexpr double minimumNetGapReduction = 5.0;
constexpr double minimumLsdImprovement = 0.5;
constexpr double largestLevelAgainstEarly = 2.0;
constexpr double constantMaskLevelAgainstEarly = 1.0;

std::string sourcePath(std::string const& relative)
{
    return std::string(QUELLUM_SOURCE_DIR) + "/" + relative;
}

std::string const shippedModel = sourcePath("resources/models/QuellumDialogue.rna");
std::string const zeroedModel = sourcePath("tests/data/voice/QuellumDialogueZeroed.rna");

std::vector<char> readBytes(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename T>
T readLittle(std::vector<char> const& bytes, size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

/** Mono 16-bit PCM wav → samples in [-1, 1). Empty when the file is not that. */
std::vector<float> readWav16(std::string const& path)
{
    std::vector<char> const bytes = readBytes(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return {};
    size_t position = 12;
    bool pcm16Mono = false;
    while (position + 8 <= bytes.size())
    {
        auto const size = static_cast<size_t>(readLittle<std::uint32_t>(bytes, position + 4));
        if (std::memcmp(bytes.data() + position, "fmt ", 4) == 0)
            pcm16Mono = readLittle<std::uint16_t>(bytes, position + 8) == 1 &&
                        readLittle<std::uint16_t>(bytes, position + 10) == 1 &&
                        readLittle<std::uint32_t>(bytes, position + 12) == 48000 &&
                        readLittle<std::uint16_t>(bytes, position + 22) == 16;
        if (std::memcmp(bytes.data() + position, "data", 4) == 0 && pcm16Mono)
        {
            size_t const count = std::min(size, bytes.size() - position - 8) / 2;
            std::vector<float> samples(count);
            for (size_t i = 0; i < count; ++i)
                samples[i] = static_cast<float>(readLittle<std::int16_t>(bytes, position + 8 + 2 * i)) / 32768.0f;
            return samples;
        }
        position += 8 + size + (size & 1);
    }
    return {};
}

struct Clip
{
    std::string name;
    float t60 = 0.0f;
    std::vector<float> reverberant;
    std::vector<float> early;
};

/** The committed held-out clips (clips.csv: name,t60 per line after a header). */
std::vector<Clip> const& heldOutClips()
{
    static std::vector<Clip> const clips = [] {
        std::vector<Clip> result;
        std::ifstream list(sourcePath("tests/data/voice/clips.csv"));
        std::string line;
        std::getline(list, line);
        while (std::getline(list, line))
        {
            std::istringstream fields(line);
            Clip clip;
            std::string t60;
            if (!std::getline(fields, clip.name, ',') || !std::getline(fields, t60, ','))
                continue;
            clip.t60 = std::stof(t60);
            clip.reverberant = readWav16(sourcePath("tests/data/voice/" + clip.name + "-reverberant.wav"));
            clip.early = readWav16(sourcePath("tests/data/voice/" + clip.name + "-early.wav"));
            result.push_back(std::move(clip));
        }
        return result;
    }();
    return clips;
}

// ------------------------------------------------------------------ figures (oracle side)

/** In-place radix-2 FFT (double), independent of the engine's transform. */
void fft(std::vector<std::complex<double>>& a)
{
    size_t const n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        double const angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        std::complex<double> const step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length)
        {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                std::complex<double> const u = a[i + k];
                std::complex<double> const v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

/** |STFT| over the band with the engine's framing: frame j starts at (j - 3) hops, Hann window. */
std::vector<std::vector<double>> magnitudes(std::vector<float> const& x)
{
    int const count = (static_cast<int>(x.size()) + 3 * hop) / hop;
    std::vector<std::vector<double>> result(static_cast<size_t>(count), std::vector<double>(bandEnd - bandFirst));
    std::vector<std::complex<double>> buffer(frameSize);
    for (int j = 0; j < count; ++j)
    {
        for (int i = 0; i < frameSize; ++i)
        {
            long const t = static_cast<long>(j - 3) * hop + i;
            double const window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / frameSize);
            double const sample = t >= 0 && t < static_cast<long>(x.size()) ? x[static_cast<size_t>(t)] : 0.0;
            buffer[static_cast<size_t>(i)] = sample * window;
        }
        fft(buffer);
        for (int b = bandFirst; b < bandEnd; ++b)
            result[static_cast<size_t>(j)][static_cast<size_t>(b - bandFirst)] =
                std::abs(buffer[static_cast<size_t>(b)]);
    }
    return result;
}

struct Figures
{
    double sisdrInput = 0, sisdrOutput = 0, lsdInput = 0, lsdOutput = 0;
    double level = 0;        // speech-frame level of the output against the input (dB)
    double earlyLevel = 0;   // the same of the early target
    double gapReduction = 0; // energy removed from the pauses (dB)

    double sisdrImprovement() const { return sisdrOutput - sisdrInput; }
    double lsdImprovement() const { return lsdInput - lsdOutput; }
    double levelAgainstEarly() const { return level - earlyLevel; }
    /** Gap energy removed beyond the level lost on speech. */
    double netGapReduction() const { return gapReduction + level; }
};

std::ostream& operator<<(std::ostream& out, Figures const& f)
{
    return out << "SI-SDR " << f.sisdrInput << " -> " << f.sisdrOutput << " dB; LSD " << f.lsdInput << " -> "
               << f.lsdOutput << " dB; speech level " << f.level << " dB (early target " << f.earlyLevel
               << "); gap reduction " << f.gapReduction << " dB (net " << f.netGapReduction() << ")";
}

double siSdr(std::vector<float> const& estimate, std::vector<float> const& target)
{
    double dot = 0, power = 0;
    for (size_t i = 0; i < target.size(); ++i)
    {
        dot += double(estimate[i]) * target[i];
        power += double(target[i]) * target[i];
    }
    double const alpha = dot / std::max(power, 1e-30);
    double signal = 0, error = 0;
    for (size_t i = 0; i < target.size(); ++i)
    {
        double const s = alpha * target[i];
        signal += s * s;
        error += (s - estimate[i]) * (s - estimate[i]);
    }
    return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

/** The figures of one clip (tools/voice/measures.py computes the same) against the early target
    (direct path + 50 ms): SI-SDR; log-spectral distance over the frames within 50 dB of the target's
    loudest; speech-frame level over the frames within 30 dB of it; gap-energy reduction over the
    frames more than 50 dB below it where the input is within 60 dB of its own loudest frame. */
Figures measure(std::vector<float> const& input, std::vector<float> const& early, std::vector<float> const& output)
{
    auto const Y = magnitudes(input);
    auto const E = magnitudes(early);
    auto const O = magnitudes(output);
    double peakE = 0, peakFrameE = 0, peakFrameY = 0;
    std::vector<double> energyY(Y.size(), 0.0), energyE(Y.size(), 0.0), energyO(Y.size(), 0.0);
    for (size_t j = 0; j < Y.size(); ++j)
    {
        for (size_t b = 0; b < Y[j].size(); ++b)
        {
            peakE = std::max(peakE, E[j][b] * E[j][b]);
            energyY[j] += Y[j][b] * Y[j][b];
            energyE[j] += E[j][b] * E[j][b];
            energyO[j] += O[j][b] * O[j][b];
        }
        peakFrameE = std::max(peakFrameE, energyE[j]);
        peakFrameY = std::max(peakFrameY, energyY[j]);
    }
    double lsdIn = 0, lsdOut = 0;
    int lsdFrames = 0;
    double speechY = 0, speechE = 0, speechO = 0, gapY = 0, gapO = 0;
    double const floor = 1e-8 * peakE;
    for (size_t j = 0; j < Y.size(); ++j)
    {
        if (energyE[j] > 1e-3 * peakFrameE)
        {
            speechY += energyY[j];
            speechE += energyE[j];
            speechO += energyO[j];
        }
        if (energyE[j] < 1e-5 * peakFrameE && energyY[j] > 1e-6 * peakFrameY)
        {
            gapY += energyY[j];
            gapO += energyO[j];
        }
        if (energyE[j] <= 1e-5 * peakFrameE)
            continue;
        double sumIn = 0, sumOut = 0;
        for (size_t b = 0; b < Y[j].size(); ++b)
        {
            double const reference = 10.0 * std::log10(E[j][b] * E[j][b] + floor);
            sumIn += std::pow(10.0 * std::log10(Y[j][b] * Y[j][b] + floor) - reference, 2);
            sumOut += std::pow(10.0 * std::log10(O[j][b] * O[j][b] + floor) - reference, 2);
        }
        lsdIn += std::sqrt(sumIn / static_cast<double>(Y[j].size()));
        lsdOut += std::sqrt(sumOut / static_cast<double>(Y[j].size()));
        ++lsdFrames;
    }
    Figures f;
    f.sisdrInput = siSdr(input, early);
    f.sisdrOutput = siSdr(output, early);
    f.lsdInput = lsdIn / std::max(lsdFrames, 1);
    f.lsdOutput = lsdOut / std::max(lsdFrames, 1);
    f.level = 10.0 * std::log10(std::max(speechO, 1e-30) / std::max(speechY, 1e-30));
    f.earlyLevel = 10.0 * std::log10(std::max(speechE, 1e-30) / std::max(speechY, 1e-30));
    f.gapReduction = gapY > 0 ? 10.0 * std::log10(gapY / std::max(gapO, 1e-30)) : 0.0;
    return f;
}

// ------------------------------------------------------------------ the engine

enum class Variant
{
    Voice,
    Other,
    Zeroed
};

struct Rendered
{
    std::vector<float> output;
    double meanReverbMask = 0.0;
};

/** The engine with default settings on a mono clip in blocks of one hop, latency-compensated
    as the shell does (output primed with latencySamples zeros). Also the mean reverb mask of
    the frames, read from the published spectra (gain = 1 - mask with dry on, reverb off). */
Rendered render(Variant variant, Clip const& clip, float sensitivity = 0.0f)
{
    Dereverberation engine;
    if (variant != Variant::Other)
    {
        EXPECT_TRUE(engine.loadVoiceModel(variant == Variant::Voice ? shippedModel : zeroedModel));
    }
    AudioFormat format;
    format.sampleRate = 48000.0;
    format.createDefaultChannelMapping(1);
    EXPECT_TRUE(engine.setFormat(format, format));
    if (variant == Variant::Other)
    {
        engine.setParameterValue(Dereverberation::processingModeIndex, 1.0f, nullptr, false);
        engine.setParameterValue(Dereverberation::reverbTimeIndex, clip.t60, nullptr, false);
    }
    engine.setParameterValue(Dereverberation::voiceDetectionSensitivityIndex, sensitivity, nullptr, false);
    int const latency = engine.getProcessingInfo().latencySamples;
    size_t const length = clip.reverberant.size();
    std::vector<float> stream(static_cast<size_t>(latency), 0.0f);
    Rendered result;
    int maskFrames = 0;
    for (size_t position = 0; position < length + static_cast<size_t>(latency); position += hop)
    {
        Signal32 block(1, hop, 0.0f);
        for (int i = 0; i < hop; ++i)
        {
            if (position + i < length)
                block.getChannel(0)[i] = clip.reverberant[position + i];
        }
        Signal32 const out = engine.process(block, false);
        stream.insert(stream.end(), out.getChannel(0), out.getChannel(0) + out.getNumSamples());
        if (engine.inputSpectrum.getNumSamples() > 0 && position < length)
        {
            float const* in = engine.inputSpectrum.getChannel(0);
            float const* processed = engine.outputSpectrum.getChannel(0);
            double sum = 0.0;
            int const bins = engine.inputSpectrum.getNumSamples();
            for (int b = 0; b < bins; ++b)
                sum += in[b] > 0.0f ? 1.0 - processed[b] / in[b] : 0.0;
            result.meanReverbMask += sum / bins;
            ++maskFrames;
        }
    }
    result.meanReverbMask /= std::max(maskFrames, 1);
    stream.resize(length + static_cast<size_t>(latency), 0.0f);
    result.output.assign(stream.begin() + latency, stream.end());
    return result;
}

Figures meanFigures(Variant variant)
{
    Figures mean;
    auto const& clips = heldOutClips();
    double const share = 1.0 / static_cast<double>(clips.size());
    for (Clip const& clip : clips)
    {
        Figures const f = measure(clip.reverberant, clip.early, render(variant, clip).output);
        mean.sisdrInput += f.sisdrInput * share;
        mean.sisdrOutput += f.sisdrOutput * share;
        mean.lsdInput += f.lsdInput * share;
        mean.lsdOutput += f.lsdOutput * share;
        mean.level += f.level * share;
        mean.earlyLevel += f.earlyLevel * share;
        mean.gapReduction += f.gapReduction * share;
    }
    return mean;
}

class VoiceModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto const& clips = heldOutClips();
        ASSERT_GE(clips.size(), 3u);
        for (Clip const& clip : clips)
        {
            ASSERT_GT(clip.reverberant.size(), 48000u) << clip.name;
            ASSERT_EQ(clip.reverberant.size(), clip.early.size()) << clip.name;
        }
    }
};

/** Keeps a copy of every frame pushed into it. */
class FrameRecorder : public neural::BaseLayer
{
public:
    FrameRecorder() noexcept : BaseLayer(neural::LayerType::output) {}

    bool push(neural::Tensor<float> const& tensor, BaseLayer*) override
    {
        int const count = std::accumulate(tensor.shape.begin(), tensor.shape.end(), 1, std::multiplies<int>());
        frames.emplace_back(tensor.getValues(), tensor.getValues() + count);
        return false;
    }

    std::vector<std::vector<float>> frames;
};

/** The training features (tools/voice/features.py, stored in features-check.bin: int32 frame
    count and F, then the frames) against what the engine pushes into the network for the same
    stereo signal: mid/side, the channel average of the magnitudes × N/2, priming frames first. */
TEST(VoiceModelFeatures, EngineFeedsTheNetworkTheTrainingFeatures)
{
    std::vector<char> const bytes = readBytes(sourcePath("tests/data/voice/features-check.bin"));
    auto const frames = readLittle<std::int32_t>(bytes, 0);
    auto const positions = readLittle<std::int32_t>(bytes, 4);
    ASSERT_GT(frames, 8);
    ASSERT_EQ(bytes.size(), 8u + 4u * static_cast<size_t>(frames) * static_cast<size_t>(positions));
    auto const& clips = heldOutClips();
    ASSERT_GE(clips.size(), 2u);

    Dereverberation engine;
    ASSERT_TRUE(engine.loadVoiceModel(shippedModel));
    ASSERT_EQ(engine.neuralModel.frequencySize, positions);
    FrameRecorder recorder;
    engine.neuralModel.input->targets.push_back(&recorder);
    AudioFormat format;
    format.sampleRate = 48000.0;
    format.createDefaultChannelMapping(2);
    ASSERT_TRUE(engine.setFormat(format, format));
    for (size_t position = 0; recorder.frames.size() < static_cast<size_t>(frames); position += hop)
    {
        ASSERT_LT(position + hop, clips[1].reverberant.size());
        Signal32 block(2, hop);
        for (int i = 0; i < hop; ++i)
        {
            block.getChannel(0)[i] = clips[0].reverberant[position + i];
            block.getChannel(1)[i] = clips[1].reverberant[position + i] * 0.5f;
        }
        engine.process(block, false);
    }
    engine.neuralModel.input->targets.remove(&recorder);

    for (int t = 0; t < frames; ++t)
    {
        std::vector<float> const& pushed = recorder.frames[static_cast<size_t>(t)];
        ASSERT_EQ(pushed.size(), static_cast<size_t>(positions)) << "frame " << t;
        float peak = 0.0f;
        for (int f = 0; f < positions; ++f)
            peak = std::max(peak, readLittle<float>(bytes, 8 + 4 * (static_cast<size_t>(t) * positions + f)));
        for (int f = 0; f < positions; ++f)
        {
            float const expected = readLittle<float>(bytes, 8 + 4 * (static_cast<size_t>(t) * positions + f));
            // single-precision transforms: agreement to a small fraction of the frame's peak
            ASSERT_NEAR(pushed[static_cast<size_t>(f)], expected, 1e-5f * peak + 1e-6f)
                << "frame " << t << " position " << f;
        }
    }
}

TEST(VoiceModelFile, LoadsWithItsGeometryAndTakesTheSensitivityControl)
{
    neural::NeuralModel model;
    auto stream = std::make_shared<files::FileStream>(shippedModel, "rb");
    ASSERT_TRUE(stream->isOpen()) << shippedModel;
    EXPECT_LT(stream->getLength(), 1 << 20);
    ASSERT_TRUE(model.loadModel(stream));
    EXPECT_EQ(model.frequencySize, 512);
    EXPECT_EQ(model.lookAheadFrames, 2);
    EXPECT_TRUE(model.insertControlLayer(std::make_shared<neural::ControlLayer>()));
}

/** The committed frames (stream-check.bin: int32 frames, F, look-ahead; the input frames; then
    torch's masks of the first frames - look-ahead inputs) through the real loader, frame by frame. */
TEST(VoiceModelFile, StreamsTheMasksTorchComputedOnHeldOutFrames)
{
    std::vector<char> const bytes = readBytes(sourcePath("tests/data/voice/stream-check.bin"));
    auto const frames = readLittle<std::int32_t>(bytes, 0);
    auto const positions = readLittle<std::int32_t>(bytes, 4);
    auto const lookAhead = readLittle<std::int32_t>(bytes, 8);
    ASSERT_GT(frames, lookAhead);
    ASSERT_EQ(bytes.size(), 12u + 4u * static_cast<size_t>(positions) * static_cast<size_t>(2 * frames - lookAhead));
    auto const value = [&](size_t index) { return readLittle<float>(bytes, 12 + 4 * index); };

    neural::NeuralModel model;
    ASSERT_TRUE(model.loadModel(std::make_shared<files::FileStream>(shippedModel, "rb")));
    ASSERT_EQ(model.frequencySize, positions);
    ASSERT_EQ(model.lookAheadFrames, lookAhead);
    int received = 0;
    double worst = 0.0;
    for (int t = 0; t < frames; ++t)
    {
        neural::Tensor<float> frame({1, positions, 1});
        for (int f = 0; f < positions; ++f)
            frame.getValues()[f] = value(static_cast<size_t>(t) * positions + f);
        model.input->push(frame, nullptr);
        for (neural::Tensor<float> const& out : model.output->queue)
        {
            ASSERT_EQ(out.shape, (std::vector<int>{1, positions, 1})) << "input frame " << t;
            ASSERT_LT(received, frames - lookAhead);
            size_t const base = static_cast<size_t>(frames) * positions + static_cast<size_t>(received) * positions;
            for (int f = 0; f < positions; ++f)
            {
                double const difference = std::abs(double(out.getValues()[f]) - value(base + f));
                worst = std::max(worst, difference);
                ASSERT_LE(difference, 1e-3) << "output frame " << received << " position " << f;
            }
            ++received;
        }
        model.output->queue.clear();
        EXPECT_EQ(received, std::max(0, t + 1 - lookAhead)) << "input frame " << t;
    }
    EXPECT_EQ(received, frames - lookAhead);
    RecordProperty("worstDifference", std::to_string(worst));
}

TEST_F(VoiceModel, HeldOutClipsMeetTheFloorsAndBeatTheConventionalModel)
{
    Figures const voice = meanFigures(Variant::Voice);
    Figures const other = meanFigures(Variant::Other);
    std::cout << "Voice: " << voice << "\nOther (true T60): " << other << "\n";
    // The pauses cleared well beyond the level the speech keeps, the speech at the early target's
    // level, the spectrum closer to the target than the input's.
    EXPECT_GE(voice.netGapReduction(), minimumNetGapReduction) << voice;
    EXPECT_LE(std::abs(voice.levelAgainstEarly()), largestLevelAgainstEarly) << voice;
    EXPECT_GE(voice.lsdImprovement(), minimumLsdImprovement) << voice;
    EXPECT_GT(voice.sisdrImprovement(), other.sisdrImprovement()) << voice << "\n" << other;
    EXPECT_GT(voice.lsdImprovement(), other.lsdImprovement()) << voice << "\n" << other;
}

TEST_F(VoiceModel, ZeroedWeightsFailTheFloors)
{
    Figures const zeroed = meanFigures(Variant::Zeroed);
    std::cout << "Zeroed weights: " << zeroed << "\n";
    // A constant direct fraction of one half: speech and pauses drop alike by 6 dB, far below the
    // early target's level, and the waveform keeps its shape.
    EXPECT_LT(zeroed.netGapReduction(), minimumNetGapReduction) << zeroed;
    EXPECT_GT(std::abs(zeroed.levelAgainstEarly()), constantMaskLevelAgainstEarly) << zeroed;
    EXPECT_NEAR(zeroed.sisdrImprovement(), 0.0, 0.01) << zeroed;
}

TEST_F(VoiceModel, SensitivityRaisesTheMeanReverbMaskMonotonically)
{
    Clip const& clip = heldOutClips().front();
    double const low = render(Variant::Voice, clip, -100.0f).meanReverbMask;
    double const middle = render(Variant::Voice, clip, 0.0f).meanReverbMask;
    double const high = render(Variant::Voice, clip, 100.0f).meanReverbMask;
    EXPECT_LT(low, middle);
    EXPECT_LT(middle, high);
    EXPECT_GT(low, 0.0);
    EXPECT_LT(high, 1.0);
}

} // namespace
} // namespace morvane::audio
