// quellum-steel-texture: writes the steel theme's brushed-steel background tile,
// resources/ui/steel.jpg. The picture is made from a fixed seed with integer-only random
// numbers, so the same program always writes the same file:
//     quellum-steel-texture resources/ui/steel.jpg
// The tile wraps around in both directions because the theme draws it tiled.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

namespace
{
constexpr int tileSize = 350;
constexpr std::uint32_t seed = 0x5733E1u;
constexpr float jpegQuality = 0.8f;

// Uniform in [-1, 1) from the raw 32-bit output, which the standard fixes for mt19937 (unlike
// its distributions).
float uniform(std::mt19937& random)
{
    return static_cast<float>(random() >> 8) / static_cast<float>(1u << 23) - 1.0f;
}

// Mean of a cyclic window of `length` values around each index.
std::vector<float> cyclicBoxBlur(std::vector<float> const& values, int length)
{
    const int n = static_cast<int>(values.size());
    std::vector<float> blurred(values.size());
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int k = -length / 2; k < length - length / 2; ++k)
            sum += values[static_cast<size_t>(((i + k) % n + n) % n)];
        blurred[static_cast<size_t>(i)] = sum / static_cast<float>(length);
    }
    return blurred;
}

juce::Image makeTile()
{
    std::mt19937 random(seed);
    juce::Image image(juce::Image::RGB, tileSize, tileSize, false);
    const float twoPi = juce::MathConstants<float>::twoPi;

    // Slow light bands across the rows, periodic over the tile height.
    std::array<float, 3> phases{};
    for (auto& phase : phases)
        phase = twoPi * 0.5f * (uniform(random) + 1.0f);

    for (int y = 0; y < tileSize; ++y)
    {
        const float v = static_cast<float>(y) / tileSize;
        const float band = 5.0f * std::sin(twoPi * 2.0f * v + phases[0]) +
                           3.0f * std::sin(twoPi * 5.0f * v + phases[1]) +
                           2.0f * std::sin(twoPi * 11.0f * v + phases[2]);
        const float rowOffset = 4.0f * uniform(random); // each brushed line a little lighter or darker

        // Streaks: noise smeared along x (twice, so the ends of a streak fade), plus fine grain.
        std::vector<float> noise(tileSize);
        for (auto& value : noise)
            value = uniform(random);
        const auto streaks = cyclicBoxBlur(cyclicBoxBlur(noise, 31), 17);
        for (int x = 0; x < tileSize; ++x)
        {
            const float grain = 3.0f * uniform(random);
            const float level = 196.0f + band + rowOffset + 60.0f * streaks[static_cast<size_t>(x)] + grain;
            const auto grey = static_cast<std::uint8_t>(juce::jlimit(0.0f, 255.0f, std::round(level)));
            // Cool steel: a touch more blue than red.
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<std::uint8_t>(juce::jmax(0, grey - 4)),
                                          static_cast<std::uint8_t>(juce::jmax(0, grey - 1)),
                                          static_cast<std::uint8_t>(juce::jmin(255, grey + 3))));
        }
    }
    return image;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quellum-steel-texture OUT.jpg\n";
        return 2;
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(jpegQuality);
    if (!stream.openedOk() || !jpeg.writeImageToStream(makeTile(), stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
