#pragma once

#include <juce_graphics/juce_graphics.h>

namespace morvane::audio
{

/**
 * The colours of the product editor's displays, in one place: the curves, their legend
 * swatches and what the gallery shows of them. The dark theme's own colours stay the theme's.
 */
struct QuellumPalette
{
    /** The input spectrum: its legend swatch, and the curve's fill. */
    static constexpr juce::uint32 inputSpectrum = 0xFFBBAC60;
    static constexpr juce::uint32 inputSpectrumFill = 0x60BBAC60;
    /** The output spectrum: its legend swatch (half transparent), and the curve's fill. */
    static constexpr juce::uint32 outputSpectrum = 0x80A0A0A0;
    static constexpr juce::uint32 outputSpectrumFill = 0x60A0A0A0;
    /** The reverb profile and the learned impulse-response envelope: a line, and its swatch. */
    static constexpr juce::uint32 reverbProfile = 0xFFEEAC18;
    /** The early-reflections handles, and the learned filter curve's fill at this alpha. */
    static constexpr juce::uint32 earlyReflections = 0xFFB0C4DE;
    static constexpr juce::uint8 earlyReflectionsCurveAlpha = 0x33;
    /** The four emphasis bands, low shelf to high shelf. */
    static constexpr juce::uint32 emphasisBands[4] = {0xFFFF0000, 0xFF008000, 0xFF0000FF, 0xFFEE82EE};
};

} // namespace morvane::audio
