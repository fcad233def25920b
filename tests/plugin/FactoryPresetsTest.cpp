/*
 * Renders a demo recording through each factory preset in the source tree and checks that the
 * result is finite and at a plausible level. The WAV file is decoded by hand into a float buffer,
 * and its sample rate is the one the wrapper is prepared with. Each preset gets its own processor
 * and wrapper, is fed the demo in blocks of up to 512 samples, and has the level of its collected
 * output compared with that of the input.
 */
#include "plugin/QuellumProcessor.h"
#include "plugin/QuellumWrapper.h"

#include "TemporaryRoots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using morvane::audio::QuellumProcessor;

namespace
{

/** The samples of a 16-bit PCM WAV file, one buffer; an empty buffer when it is not one. */
juce::AudioBuffer<float> readPcm16(juce::File const& file, double& rate)
{
    juce::MemoryBlock bytes;
    // 44 bytes is the RIFF header (12), a minimal format chunk (8 + 16) and the header of the data
    // chunk (8).
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 44)
        return {};
    auto const* data = static_cast<std::uint8_t const*>(bytes.getData());
    // WAV numbers are little-endian: the bytes 80 BB 00 00 give 0xBB80, which is 48000.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    int channels = 0;
    // The chunks follow the 12-byte RIFF header, and each starts with a 4-byte name and a 4-byte
    // size.
    for (std::size_t at = 12; at + 8 <= bytes.getSize();)
    {
        auto const size = u32(at + 4);
        if (std::memcmp(data + at, "fmt ", 4) == 0)
        {
            // The chunk's content starts at at + 8, with the channel count 2 bytes and the sample
            // rate 4 bytes into it.
            channels = data[at + 10] | data[at + 11] << 8;
            rate = u32(at + 12);
        }
        else if (std::memcmp(data + at, "data", 4) == 0 && channels > 0)
        {
            // The declared size is capped at what the file holds, so a truncated file yields fewer
            // frames instead of a read past the end. An incomplete last frame is dropped.
            auto const frames =
                static_cast<int>(std::min<std::size_t>(size, bytes.getSize() - at - 8) / (2 * channels));
            juce::AudioBuffer<float> audio(channels, frames);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    // Samples are interleaved: in stereo, channel 1 of frame 3 lies 2 * (3 * 2 +
                    // 1) = 14 bytes into the data.
                    auto const at16 = at + 8 + 2 * (static_cast<std::size_t>(i) * channels + c);
                    // The cast restores the sign: 0x8000 becomes -32768, which scales to -1.0.
                    auto const sample = static_cast<std::int16_t>(data[at16] | data[at16 + 1] << 8);
                    audio.setSample(c, i, static_cast<float>(sample) / 32768.0f);
                }
            return audio;
        }
        // Chunks are padded to an even length, so one of size 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

double rms(juce::AudioBuffer<float> const& audio)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += static_cast<double>(audio.getSample(c, i)) * audio.getSample(c, i);
    // All channels are pooled into one level; the lower bound of 1 makes an empty buffer give 0
    // instead of a division by zero.
    return std::sqrt(sum / std::max(1, audio.getNumChannels() * audio.getNumSamples()));
}

} // namespace

TEST(FactoryPresets, EveryOneLoadsAndRendersTheDemoFiniteAtASaneLevel)
{
    juce::ScopedJuceInitialiser_GUI framework;
    morvane::testing::TemporaryRoots const roots;

    juce::File const source(QUELLUM_SOURCE_DIR);
    double rate = 0.0;
    auto const demo = readPcm16(source.getChildFile("resources/demo/reverberant_speech.wav"), rate);
    // The render loop copies channels 0 and 1 of the demo, so a failed read or a mono file has to
    // stop the test here.
    ASSERT_EQ(demo.getNumChannels(), 2);
    ASSERT_GT(demo.getNumSamples(), 48000);
    double const inputLevel = rms(demo);

    auto const presets = source.getChildFile("resources/presets").findChildFiles(juce::File::findFiles, true, "*.xml");
    EXPECT_GE(presets.size(), 10);
    juce::StringArray groups;
    for (auto const& preset : presets)
        groups.addIfNotAlreadyThere(preset.getParentDirectory().getFileName());
    EXPECT_GE(groups.size(), 3);

    auto const model = source.getChildFile("resources/models/QuellumDialogue.rna");
    for (auto const& preset : presets)
    {
        SCOPED_TRACE(preset.getFileName());
        // A new processor for each preset keeps settings and audio history from reaching the next
        // one.
        auto processor = std::make_shared<QuellumProcessor>(model);
        ASSERT_TRUE(processor->importFromPresetFile(preset, ""));
        EXPECT_EQ(processor->getCurrentPresetName(), preset.getFileNameWithoutExtension());
        auto wrapper = morvane::QuellumWrapper::create(processor);
        wrapper->setPlayConfigDetails(2, 2, rate, 512);
        wrapper->prepareToPlay(rate, 512);

        juce::AudioBuffer<float> output(2, demo.getNumSamples());
        juce::MidiBuffer midi;
        for (int start = 0; start < demo.getNumSamples(); start += 512)
        {
            // The last block may be shorter: 48100 samples make 93 full blocks and one of 484. No
            // block exceeds the 512 announced to prepareToPlay.
            int const n = std::min(512, demo.getNumSamples() - start);
            juce::AudioBuffer<float> block(2, n);
            for (int c = 0; c < 2; ++c)
                block.copyFrom(c, 0, demo, c, start, n);
            wrapper->processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                output.copyFrom(c, start, block, c, 0, n);
        }
        // Checked before the level, since a single NaN would make the sum meaningless. The
        // assertion ends the whole test at the first bad sample, so later presets are not rendered
        // then.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(output.getSample(c, i))) << c << ":" << i;
        // The bounds are 40 dB below and about 6 dB above the demo's own level.
        double const level = rms(output);
        EXPECT_GT(level, inputLevel * 0.01) << "not silent";
        EXPECT_LT(level, inputLevel * 2.0) << "no gain beyond the input's";
    }
}
