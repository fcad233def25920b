#pragma once

// Small helpers shared by the engine's translation units: raw channel access, emptying that
// keeps stores, and the few calls into the core and network whose spelling is theirs.

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/ChannelFormatConversion.h"
#include "core/audio/FirFilter.h"
#include "core/audio/Signal.h"
#include "core/audio/SignalQueue.h"
#include "core/editing/Localization.h"
#include "core/vo/VectorOperations.h"
#include "neural/NeuralModel.h"

namespace morvane::audio::detail
{

template <typename SignalType>
inline int channelsOf(SignalType const& signal)
{
    return signal.getNumChannels();
}
template <typename SignalType>
inline int lengthOf(SignalType const& signal)
{
    return signal.getNumSamples();
}
template <typename SignalType>
inline bool hasData(SignalType const& signal)
{
    return signal.hasStore();
}
/** A store, at least one channel and at least one sample: what "has data and samples" means
    for the recursive state. */
template <typename SignalType>
inline bool hasSamples(SignalType const& signal)
{
    return signal.hasStore() && signal.getNumChannels() > 0 && signal.getNumSamples() > 0;
}

template <typename SignalType>
inline auto* samplesOf(SignalType& signal, int channel)
{
    return signal.getChannel(channel);
}
template <typename SignalType>
inline auto const* samplesOf(SignalType const& signal, int channel)
{
    return signal.getChannel(channel);
}

/** Makes the signal channels × samples and its own sole owner; allocates only when the store
    is too small or shared. The contents are undefined. */
template <typename SignalType>
inline void prepare(SignalType& signal, int channels, int samples)
{
    signal.ensureDimensions(channels, samples);
    signal.ensureUnique();
}

inline void fill(Signal32& signal, int channels, int samples, float value)
{
    prepare(signal, channels, samples);
    for (int c = 0; c < channels; ++c)
        vo::setToValue(value, samplesOf(signal, c), samples);
}

/** No samples, store kept for reuse. */
template <typename SignalType>
inline void makeEmpty(SignalType& signal)
{
    if (signal.hasStore())
        signal.ensureDimensions(0, 0);
}

inline void emptyQueue(SignalQueue<Signal32>& queue)
{
    queue.clear();
}

inline std::string translate(std::string const& text)
{
    return morvane::localization::g_translator(text);
}

inline void setMixMatrix(ChannelFormatConversion& conversion, Signal32 const& matrix)
{
    conversion.setMixMatrix(matrix);
}

inline int modelFrequencySize(morvane::neural::NeuralModel const& model)
{
    return model.frequencySize;
}
inline int modelLookAheadFrames(morvane::neural::NeuralModel const& model)
{
    return model.lookAheadFrames;
}

std::shared_ptr<morvane::files::InputStream> openForReading(std::string const& path);

/** FirFilter::applyDirectly of `filter` on `signal` written into `output` (which must already
    have the signal's shape and be its own sole owner), with the padded input and the filter's
    outputs kept by the caller from call to call: allocates nothing once they have the size.
    Without a response the signal is copied. */
void applyCentred(FirFilter& filter, Signal32 const& signal, Signal32& output, Signal32& padded,
                  std::vector<Signal32>& outputs);

} // namespace morvane::audio::detail
