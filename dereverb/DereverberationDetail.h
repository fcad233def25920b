#pragma once

// Small helpers shared by the engine's translation units: raw channel access, emptying that
// keeps stores, and the few calls into the core and network whose spelling is theirs.

#include <memory>
#include <string>

#include "core/audio/ChannelFormatConversion.h"
#include "core/audio/Signal.h"
#include "core/audio/SignalQueue.h"
#include "core/vo/VectorOperations.h"
#include "neural/NeuralModel.h"

namespace morvane::audio::detail {

inline int channelsOf(Signal32 const& signal) { return signal.numChannels; }
inline int lengthOf(Signal32 const& signal) { return signal.numSamples; }
inline int channelsOf(ComplexSignal32 const& signal) { return signal.numChannels; }
inline int lengthOf(ComplexSignal32 const& signal) { return signal.numSamples; }
inline bool hasData(Signal32 const& signal) { return signal.data != nullptr; }
inline bool hasSamples(Signal32 const& signal)
{
    return signal.data != nullptr && signal.numChannels > 0 && signal.numSamples > 0;
}

inline float* samplesOf(Signal32& signal, int channel)
{
    return signal.data->buffer + static_cast<size_t>(channel) * signal.data->stride;
}
inline float const* samplesOf(Signal32 const& signal, int channel)
{
    return signal.data->buffer + static_cast<size_t>(channel) * signal.data->stride;
}
inline std::complex<float>* samplesOf(ComplexSignal32& signal, int channel)
{
    return signal.data->buffer + static_cast<size_t>(channel) * signal.data->stride;
}
inline std::complex<float> const* samplesOf(ComplexSignal32 const& signal, int channel)
{
    return signal.data->buffer + static_cast<size_t>(channel) * signal.data->stride;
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
    if (signal.data)
        signal.ensureDimensions(0, 0);
}

inline void emptyQueue(SignalQueue<Signal32>& queue) { queue.clear(); }

inline std::string translate(std::string const& text) { return text; }

inline void setMixMatrix(ChannelFormatConversion& conversion, Signal32 const& matrix)
{
    conversion.mixMatrix = matrix;
}

template <typename Processor>
inline void notifyFormatChanged(Processor& processor, AudioFormat const& input, AudioFormat const& output)
{
    for (auto* listener : processor.listeners)
        listener->formatChanged(input, output);
}

inline int modelFrequencySize(morvane::neural::NeuralModel const& model) { return model.frequencySize; }
inline int modelLookAheadFrames(morvane::neural::NeuralModel const& model) { return model.lookAheadFrames; }

std::shared_ptr<morvane::files::InputStream> openForReading(std::string const& path);
std::shared_ptr<morvane::neural::ControlLayer> spliceControlLayer(morvane::neural::NeuralModel& model);

} // namespace morvane::audio::detail
