#pragma once

// The per-bin loops of the spectral core, vectorised by hand: with IEEE trapping semantics
// the compiler will not turn std::max/std::min into selects, and these loops are most of
// the engine's own cost. Each function has a baseline SSE form and an AVX2 form chosen once
// at load by the processor's features; both give the same per-bin results.
//
// All functions: audio thread, allocate nothing, lock nothing; arrays do not overlap.

namespace morvane::audio::kernels
{

/** Coefficients of one conventional-model frame. */
struct ConventionalStep
{
    float attack;  ///< rise coefficient of the direct ratio
    float release; ///< fall coefficient of the direct ratio
    float level;   ///< input reverb level as a gain
    float fall;    ///< 1 - per-hop decay of the reverb envelope
};

/** Gains of one frame's mixing. */
struct MixGains
{
    float follow; ///< share of a falling mask taken this frame
    float dry;    ///< dry output gain
    float reverb; ///< reverb output gain
};

/** Copies `bins` complex values (interleaved re, im) from spectrum to copy and writes their
    magnitudes; returns the magnitudes' sum. Magnitudes beyond the float range come out
    infinite. */
float copyWithMagnitudes(float const* spectrum, float* copy, float* magnitude, int bins);

/** One conventional-model frame over one channel: direct-ratio tracker, reverb envelope with
    its limit, slow magnitude and the resulting reverb mask. `firstRatio` and `firstSmoothed`
    seed the trackers from this frame. */
void conventionalBins(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude, float* ratio,
                      float* envelope, float* smooth, float* mask, int bins);

/** The time-smoothed mask follows the new one (rising at once, falling by `follow`) and the
    clamped result goes to `clamped`. */
void followBins(float follow, float const* incoming, float* smoothed, float* clamped, int bins);

/** Mixing of one channel: with `follow` the smoothed mask is first updated from `incoming`
    as in followBins and used clamped; otherwise `weights` holds the ready mask. Writes the
    scaled spectrum (interleaved) to `out` and the scaled magnitudes to `published`. */
void mixBins(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
             float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins);

/** True when the AVX2 forms are in use (the processor has AVX2). */
bool usesAvx2();

/** The two forms, for tests that compare them; callers use the functions above. */
namespace sse
{
float copyWithMagnitudes(float const* spectrum, float* copy, float* magnitude, int bins);
void conventionalBins(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude, float* ratio,
                      float* envelope, float* smooth, float* mask, int bins);
void followBins(float follow, float const* incoming, float* smoothed, float* clamped, int bins);
void mixBins(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
             float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins);
} // namespace sse

namespace avx2
{
float copyWithMagnitudes(float const* spectrum, float* copy, float* magnitude, int bins);
void conventionalBins(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude, float* ratio,
                      float* envelope, float* smooth, float* mask, int bins);
void followBins(float follow, float const* incoming, float* smoothed, float* clamped, int bins);
void mixBins(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
             float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins);
} // namespace avx2

} // namespace morvane::audio::kernels
