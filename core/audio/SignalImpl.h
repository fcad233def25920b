/*
 * Implements a multichannel sample container as channel and sample counts plus a shared pointer to
 * one aligned store, in which each channel is a row. Several signals may share a store, so the
 * in-place writers setToValue and operator+= first call ensureUnique, which copies a shared store.
 * The arithmetic, extraction and mapping functions instead write into a newly built signal, one
 * vector operation per channel, and leave their sources alone. The counts of a signal may be
 * smaller than those of its store, because ensureDimensions keeps a store that is large enough.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/vo/AlignedMemory.h"
#include "core/vo/VectorOperations.h"

namespace morvane::audio
{

template <typename T>
SignalData<T>::SignalData(int channels, int samples) : SignalData(channels, samples, strideFor(samples))
{}

// The size checks come before the allocation, so a refused size never reaches the allocator. The
// constructor writes no samples itself; whoever creates the store fills it.
template <typename T>
SignalData<T>::SignalData(int channels, int samples, int rowStride)
{
    if (channels < 0 || samples < 0 || rowStride < samples)
        throw std::length_error("Signal: negative or inconsistent size");
    numSamples = samples;
    numChannels = channels;
    stride = rowStride;
    // Multiplied as size_t because the product can exceed an int: 3 channels with a stride of
    // 1,000,000,000 make 3,000,000,000 elements, which is above 2,147,483,647 and is refused
    // below.
    std::size_t const elements = static_cast<std::size_t>(channels) * static_cast<std::size_t>(rowStride);
    // Whole stores are copied with one vector operation, whose count is an int.
    if (elements > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("Signal: size too large");
    buffer = static_cast<T*>(vo::alignedAllocate(elements * sizeof(T)));
}

template <typename T>
SignalData<T>::~SignalData()
{
    vo::alignedFree(buffer);
}

// With constinit the constant is initialised at compile time, so code that runs during static
// initialisation elsewhere can already use it.
template <typename T>
constinit const Signal<T> Signal<T>::empty{};

// The shared pointer's control block and the Data object share one aligned allocation, while the
// samples live in a second one made by the Data constructor. Negative counts throw from there.
// Zero counts still produce a store, so data is null only in signals that were default-built,
// moved from or copied from such a signal.
template <typename T>
Signal<T>::Signal(int channels, int samples)
    : numChannels(channels), numSamples(samples),
      data(std::allocate_shared<Data>(vo::AlignedAllocator<Data>{}, channels, samples))
{}

// Writes without ensureUnique, because the store was created a moment ago and has no other owner.
template <typename T>
Signal<T>::Signal(int channels, int samples, float value) requires std::is_same_v<T, float> : Signal(channels, samples)
{
    for (int c = 0; c < numChannels; ++c)
        vo::setToValue(value, getChannel(c), numSamples);
}

// The result takes its counts from magnitude. A larger phase signal is accepted and its extra
// channels and samples are ignored.
template <typename T>
Signal<T>::Signal(Signal<float> const& magnitude,
                  Signal<float> const& phase) requires std::is_same_v<T, std::complex<float>>
    : Signal(magnitude.getNumChannels(), magnitude.getNumSamples())
{
    // Checked after the delegated constructor has finished, so an exception from here still runs
    // the destructor and releases the new store. An empty magnitude needs no phase data and
    // passes.
    if (numChannels > 0 && numSamples > 0 &&
        (phase.getNumChannels() < numChannels || phase.getNumSamples() < numSamples || !phase.hasStore() ||
         !magnitude.hasStore()))
        vo::throwStatus(vo::Status::sizeError);
    for (int c = 0; c < numChannels; ++c)
        vo::convertPolarToCartesian(magnitude.getChannel(c), phase.getChannel(c), getChannel(c), numSamples);
}

// The source's counts are zeroed along with its pointer. Otherwise a moved-from signal would still
// claim channels and samples, and loops over them would use a store it no longer has.
template <typename T>
Signal<T>::Signal(Signal&& other) noexcept
    : numChannels(std::exchange(other.numChannels, 0)), numSamples(std::exchange(other.numSamples, 0)),
      data(std::move(other.data))
{}

template <typename T>
Signal<T>& Signal<T>::operator=(Signal&& other) noexcept
{
    if (this != &other)
    {
        numChannels = std::exchange(other.numChannels, 0);
        numSamples = std::exchange(other.numSamples, 0);
        data = std::move(other.data);
    }
    return *this;
}

// Makes this signal the sole owner of its store before an in-place write. Row pointers obtained
// earlier may refer to the old store afterwards, so fetch them again after this call.
template <typename T>
void Signal<T>::ensureUnique()
{
    if (!data)
        return;
    if (data.use_count() == 1)
    {
        // Pairs with the release in the other owner's reference drop, so its
        // last reads of the store happen before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return;
    }
    // The copy takes the dimensions and stride of the store, not the possibly smaller counts of
    // this signal. Equal strides put every row at the same position, which lets one flat copy move
    // everything, padding included.
    auto copy =
        std::allocate_shared<Data>(vo::AlignedAllocator<Data>{}, data->numChannels, data->numSamples, data->stride);
    // The int product cannot overflow, since the store's constructor refuses more elements than an
    // int can count. Two rows of stride 1024 copy 2048 elements.
    vo::copy(data->buffer, copy->buffer, data->numChannels * data->stride);
    // Replaced last, so a failed allocation above leaves this signal with its old store. The other
    // owners keep that store unchanged.
    data = std::move(copy);
}

// Sets the counts and allocates only when the store is too small. A 2 by 512 store serves a
// request for 1 by 256, but one for 2 by 1024 gets a new store without the old samples. A store
// that is kept may still be shared, so call ensureUnique before writing to it.
template <typename T>
void Signal<T>::ensureDimensions(int channels, int samples)
{
    if (channels < 0 || samples < 0)
        throw std::length_error("Signal: negative size");
    // Compares with the store's dimensions rather than the current counts, so a signal that was
    // shrunk can grow back without allocating.
    if (!data || data->numChannels < channels || data->numSamples < samples)
        data = std::allocate_shared<Data>(vo::AlignedAllocator<Data>{}, channels, samples);
    // The counts change only after the allocation has succeeded; an exception leaves them matching
    // the old store.
    numChannels = channels;
    numSamples = samples;
}

template <typename T>
void Signal<T>::setToValue(T value)
{
    // Must precede getChannel, or the row pointers would refer to a store that other signals still
    // read.
    ensureUnique();
    for (int c = 0; c < numChannels; ++c)
    {
        T* row = getChannel(c);
        for (int i = 0; i < numSamples; ++i)
            row[i] = value;
    }
}

template <typename T>
void Signal<T>::setToZero()
{
    setToValue(T{});
}

// Accepts an operand that has at least this signal's channels and samples; anything beyond them is
// ignored. A mono operand is not spread over a stereo signal but refused. When this signal is
// empty nothing will be read, so any operand passes.
template <typename T>
void Signal<T>::requireOperand(Signal const& other) const
{
    if (numChannels <= 0 || numSamples <= 0)
        return;
    if (!data || !other.data || other.numChannels < numChannels || other.numSamples < numSamples)
        vo::throwStatus(vo::Status::sizeError);
}

namespace detail
{

// Applies fn(source row, result row, samples) to every channel of a new
// signal of the source's counts.
template <typename Fn>
Signal<float> mapChannels(Signal<float> const& source, Fn fn)
{
    Signal<float> result(source.getNumChannels(), source.getNumSamples());
    // Refuses a source that claims samples but has no store before fn is given a row. With zero
    // samples the test is skipped and fn runs with a count of 0.
    if (source.getNumSamples() > 0 && !source.hasStore())
        vo::throwStatus(vo::Status::nullPointer);
    for (int c = 0; c < source.getNumChannels(); ++c)
        fn(source.getChannel(c), result.getChannel(c), source.getNumSamples());
    return result;
}

} // namespace detail

template <typename T>
Signal<T> Signal<T>::operator*(float c) const requires std::is_same_v<T, float>
{
    return detail::mapChannels(*this, [c](float const* a, float* out, int n) { vo::constantMultiply(a, c, out, n); });
}

template <typename T>
Signal<T> Signal<T>::operator+(float c) const requires std::is_same_v<T, float>
{
    return detail::mapChannels(*this, [c](float const* a, float* out, int n) { vo::constantAdd(a, c, out, n); });
}

// The comparison also catches -0.0f, which equals 0.0f. An empty signal has nothing to divide, so
// a zero divisor is accepted there.
template <typename T>
Signal<T> Signal<T>::operator/(float c) const requires std::is_same_v<T, float>
{
    if (c == 0.0f && numChannels > 0 && numSamples > 0)
        vo::throwStatus(vo::Status::divisionByZero);
    return detail::mapChannels(*this, [c](float const* a, float* out, int n) { vo::constantDivide(a, c, out, n); });
}

// The result has this signal's counts, even when other is larger.
template <typename T>
Signal<T> Signal<T>::operator*(Signal const& other) const requires std::is_same_v<T, float>
{
    requireOperand(other);
    Signal result(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        vo::multiply(getChannel(c), other.getChannel(c), result.getChannel(c), numSamples);
    return result;
}

template <typename T>
Signal<T> Signal<T>::operator+(Signal const& other) const requires std::is_same_v<T, float>
{
    requireOperand(other);
    Signal result(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        vo::add(getChannel(c), other.getChannel(c), result.getChannel(c), numSamples);
    return result;
}

// The rows go to vo::subtract with other first and this signal second, the reverse of operator+.
// Swapping them would flip the sign of the result.
template <typename T>
Signal<T> Signal<T>::operator-(Signal const& other) const requires std::is_same_v<T, float>
{
    requireOperand(other);
    Signal result(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        vo::subtract(other.getChannel(c), getChannel(c), result.getChannel(c), numSamples);
    return result;
}

// Passes other first, as operator- does; swapping the rows would give the reciprocal.
template <typename T>
Signal<T> Signal<T>::operator/(Signal const& other) const requires std::is_same_v<T, float>
{
    requireOperand(other);
    Signal result(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        vo::divide(other.getChannel(c), getChannel(c), result.getChannel(c), numSamples);
    return result;
}

// A signal without a store or samples simply becomes other, so an accumulator can start out empty.
// That assignment shares other's store, and the next += separates the two through ensureUnique
// before it writes. The operand is checked first, so a refused one costs no copy.
template <typename T>
Signal<T>& Signal<T>::operator+=(Signal const& other) requires std::is_same_v<T, float>
{
    if (!data || numSamples == 0)
    {
        *this = other;
        return *this;
    }
    requireOperand(other);
    ensureUnique();
    for (int c = 0; c < numChannels; ++c)
        vo::add(getChannel(c), other.getChannel(c), getChannel(c), numSamples);
    return *this;
}

// Returns one sum per channel, and an empty vector for no channels. The negative test is needed
// because the cast to size_t would turn -1 into an enormous vector size.
template <typename T>
std::vector<float> Signal<T>::getSums() const requires std::is_same_v<T, float>
{
    if (numChannels < 0)
        throw std::length_error("Signal::getSums: negative channel count");
    std::vector<float> sums(static_cast<std::size_t>(numChannels));
    for (int c = 0; c < numChannels; ++c)
        sums[static_cast<std::size_t>(c)] = vo::calcSum(getChannel(c), numSamples);
    return sums;
}

template <typename T>
float Signal<T>::getRmsLevel() const requires std::is_same_v<T, float>
{
    if (numChannels < 0)
        throw std::length_error("Signal::getRmsLevel: negative channel count");
    float sum = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        float const rms = vo::calcRms(getChannel(c), numSamples);
        sum += rms * rms;
    }
    return std::sqrt(static_cast<float>(numChannels) * sum);
}

// The range test subtracts instead of computing start + length, which could overflow an int. With
// 100 samples and a length of 40, start 60 is accepted and 61 throws. A length above the sample
// count makes the limit negative, so every start is refused.
template <typename T>
Signal<T> Signal<T>::extractSection(int start, int length) const requires std::is_same_v<T, float>
{
    if (start < 0 || length < 0 || start > numSamples - length)
        throw std::out_of_range("Signal::extractSection: range outside the signal");
    Signal result(numChannels, length);
    for (int c = 0; c < numChannels; ++c)
        vo::copy(getChannel(c) + start, result.getChannel(c), length);
    return result;
}

// Uses the same overflow-free test on channels: from 6 channels, first 4 with count 2 copies
// channels 4 and 5, while first 5 throws.
template <typename T>
Signal<T> Signal<T>::extractChannels(int first, int count) const requires std::is_same_v<T, float>
{
    if (first < 0 || count < 0 || first > numChannels - count)
        throw std::out_of_range("Signal::extractChannels: channels outside the signal");
    Signal result(count, numSamples);
    for (int c = 0; c < count; ++c)
        vo::copy(getChannel(first + c), result.getChannel(c), numSamples);
    return result;
}

// For n below 2 the signal is returned as it is, whatever its channel count. From 2 upwards every
// result channel is a copy of channel 0 and the other source channels are ignored.
template <typename T>
Signal<T> Signal<T>::createMultichannelSignal(int n) const requires std::is_same_v<T, float>
{
    if (n < 2)
        return *this;
    Signal result(n, numSamples);
    for (int c = 0; c < n; ++c)
    {
        if (numChannels > 0)
            vo::copy(getChannel(0), result.getChannel(c), numSamples);
        else
            vo::setToZero(result.getChannel(c), numSamples);
    }
    return result;
}

// Channel 0 is copied and the rest are added onto it, so the result needs no clearing first. The
// sum is not scaled by the channel count: samples of 0.75 in two channels give 1.5.
template <typename T>
Signal<T> Signal<T>::sumChannels(Signal const& signal) requires std::is_same_v<T, float>
{
    int const n = signal.numSamples;
    Signal result(1, n);
    if (signal.numChannels <= 0)
    {
        // Without source channels there is no row to copy, so the single result channel is zeroed
        // explicitly.
        vo::setToZero(result.getChannel(0), n);
        return result;
    }
    vo::copy(signal.getChannel(0), result.getChannel(0), n);
    for (int c = 1; c < signal.numChannels; ++c)
        vo::add(result.getChannel(0), signal.getChannel(c), result.getChannel(0), n);
    return result;
}

template <typename T>
Signal<T> Signal<T>::lowerBound(Signal const& signal, float limit) requires std::is_same_v<T, float>
{
    return detail::mapChannels(signal,
                               [limit](float const* a, float* out, int n) { vo::lowerBound(a, out, limit, n); });
}

template <typename T>
Signal<T> Signal<T>::upperBound(Signal const& signal, float limit) requires std::is_same_v<T, float>
{
    return detail::mapChannels(signal,
                               [limit](float const* a, float* out, int n) { vo::upperBound(a, out, limit, n); });
}

template <typename T>
Signal<T> Signal<T>::bound(Signal const& signal, float low, float high) requires std::is_same_v<T, float>
{
    return detail::mapChannels(signal,
                               [low, high](float const* a, float* out, int n) { vo::bound(a, out, low, high, n); });
}

template <typename T>
Signal<T> Signal<T>::log(Signal const& signal) requires std::is_same_v<T, float>
{
    return detail::mapChannels(signal, [](float const* a, float* out, int n) { vo::ln(a, out, n); });
}

// Each channel is reversed on its own and the channels keep their order; a row of 1, 2, 3 becomes
// 3, 2, 1.
template <typename T>
Signal<T> Signal<T>::reverse(Signal const& signal) requires std::is_same_v<T, float>
{
    return detail::mapChannels(signal, [](float const* a, float* out, int n) { vo::reverse(a, out, n); });
}

// Together with getPhaseSignal this yields the two signals that the magnitude and phase
// constructor takes, with matching counts.
template <typename T>
Signal<float> Signal<T>::getMagnitudeSignal() const requires std::is_same_v<T, std::complex<float>>
{
    Signal<float> result(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        vo::calcMagnitudes(getChannel(c), result.getChannel(c), numSamples);
    return result;
}

template <typename T>
Signal<float> Signal<T>::getPhaseSignal() const requires std::is_same_v<T, std::complex<float>>
{
    Signal<float> result(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        vo::calcPhases(getChannel(c), result.getChannel(c), numSamples);
    return result;
}

// Code including this header does not instantiate these four store types itself; it relies on one
// explicit instantiation of each elsewhere in the program.
extern template struct SignalData<float>;
extern template struct SignalData<std::complex<float>>;
extern template struct SignalData<double>;
extern template struct SignalData<std::complex<double>>;

} // namespace morvane::audio
