#pragma once

// Helpers shared by the engine's translation units: sizes of the engine's frames and tables,
// storage that is reused rather than reallocated, and the allocation-free form of a filter's
// zero-phase application.

#include <memory>
#include <string>
#include <vector>

#include "core/audio/FirFilter.h"
#include "core/audio/Signal.h"
#include "core/vo/VectorOperations.h"

namespace morvane::files
{
class InputStream;
}

namespace morvane::audio::detail
{

/** The first power of two not below `target`, or half of it when that is nearer (a tie goes
    to the smaller). */
int nearestPowerOfTwo(int target);

/** i × sampleRate / frameSize for i = 0 .. count − 1, each in double and then rounded to
    float. Allocates. */
std::vector<float> binCentres(int count, double sampleRate, int frameSize);

/** A Hann window of n samples per channel, scaled so that each channel sums to 1. Allocates. */
Signal32 unitSumHann(int channels, int n);

/** A store, at least one channel and at least one sample: what "has data and samples" means
    for the recursive state. */
template <typename SignalType>
inline bool hasSamples(SignalType const& signal)
{
    return signal.hasStore() && signal.getNumChannels() > 0 && signal.getNumSamples() > 0;
}

/** Makes the signal channels × samples and its own sole owner; allocates only when the store
    is too small or shared. The contents are undefined. */
template <typename SignalType>
inline void prepare(SignalType& signal, int channels, int samples)
{
    signal.ensureDimensions(channels, samples);
    signal.ensureUnique();
}

/** prepare, then every sample set to value. */
inline void fill(Signal32& signal, int channels, int samples, float value)
{
    prepare(signal, channels, samples);
    for (int c = 0; c < channels; ++c)
        vo::setToValue(value, signal.getChannel(c), samples);
}

/** No samples, store kept for reuse. */
template <typename SignalType>
inline void makeEmpty(SignalType& signal)
{
    if (signal.hasStore())
        signal.ensureDimensions(0, 0);
}

/** FirFilter::applyDirectly of `filter` on `signal` written into `output` (which must already
    have the signal's shape and be its own sole owner; it may be the signal itself), with the
    padded input and the filter's outputs kept by the caller from call to call: allocates
    nothing once they have the size. Without a response the signal is copied. */
void applyCentred(FirFilter& filter, Signal32 const& signal, Signal32& output, Signal32& padded,
                  std::vector<Signal32>& outputs);

/** The model file opened for reading when it is a regular file of at most
    NeuralModel::maxFileBytes (files::RegularFile::open), else null with reason set. Allocates. */
std::shared_ptr<morvane::files::InputStream> openForReading(std::string const& path, std::string& reason);

} // namespace morvane::audio::detail
