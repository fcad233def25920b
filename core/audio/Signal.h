#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace morvane::audio
{

/** The store of a signal: numChannels rows of `stride` elements in one
    64-byte aligned block from the vector layer's pool. Rows are padded to
    whole 64-byte lines; the padding belongs to the store and is copied with
    it. Contents are not initialised. Shared by every signal copied from the
    same source (through std::shared_ptr) and freed when the last one goes. */
template <typename T>
struct SignalData
{
    /** Makes a store of exactly (channels, samples) with the rounded stride.
        Allocates (pool); throws std::length_error for negative counts or more
        than 2^31 − 1 elements. */
    SignalData(int channels, int samples);
    /** Makes a store with an explicit stride (at least `samples`); used by
        copy-on-write to clone a store row for row. Allocates (pool). */
    SignalData(int channels, int samples, int rowStride);
    ~SignalData();

    SignalData(SignalData const&) = delete;
    SignalData& operator=(SignalData const&) = delete;

    /** Stride for a row of `samples` elements: rounded up to a whole number of
        64-byte lines (16 floats, 8 complex floats). */
    static constexpr int strideFor(int samples) noexcept
    {
        constexpr int perLine = static_cast<int>(64 / sizeof(T));
        return samples <= 0 ? 0 : (samples + perLine - 1) / perLine * perLine;
    }

    std::int32_t numSamples = 0;
    std::int32_t numChannels = 0;
    std::int32_t stride = 0;
    std::int32_t alignment = 64;
    /** numChannels × stride elements; null when that is 0. */
    T* buffer = nullptr;
};

/** A block of audio or spectrum: numChannels channels of numSamples elements
    (float or std::complex<float>), held in a SignalData store that copies
    share until one of them writes (copy-on-write).

    Value semantics: one Signal object is used by one thread at a time; two
    signals on different threads may share a store (the use count is atomic
    and a writer copies a shared store before writing).

    Every member that writes through the signal (ensureUnique, setToValue,
    setToZero, operator+=) copies a shared store first. Raw access through the
    non-const getChannel does NOT: a caller that writes through that pointer
    must call ensureUnique() first (free for a sole owner).

    The arithmetic members work channel by channel with one vector operation
    each and return a new signal (allocates: the result's store, from the
    pool). For two-signal members this signal's counts govern and the other
    operand must have at least as many channels and samples; otherwise they
    throw std::runtime_error "IPP exception: ..." (size error) instead of
    reading outside the other store. */
template <typename T>
class Signal
{
public:
    using ValueType = T;
    using Data = SignalData<T>;

    /** Empty signal: no channels, no samples, no store. Allocates nothing. */
    constexpr Signal() noexcept = default;

    /** New store of exactly (channels, samples); contents undefined.
        Allocates (pool). Throws std::length_error for negative counts or a
        store of more than 2^31 − 1 elements. */
    Signal(int channels, int samples);

    /** New store of (channels, samples), every element set to value.
        Allocates (pool). */
    Signal(int channels, int samples, float value) requires std::is_same_v<T, float>;

    /** Complex signal from magnitude and phase: magnitude × (cos phase +
        i sin phase), with the magnitude signal's counts; the phase signal must
        be at least as large. Allocates (pool). */
    Signal(Signal<float> const& magnitude, Signal<float> const& phase) requires std::is_same_v<T, std::complex<float>>;

    /** Copies share the store and the counts (one atomic increment). */
    Signal(Signal const&) = default;
    Signal& operator=(Signal const&) = default;
    /** Moves leave the source empty. */
    Signal(Signal&& other) noexcept;
    Signal& operator=(Signal&& other) noexcept;
    ~Signal() = default;

    /** Zero channels, zero samples, no store. Constant-initialised. */
    static const Signal empty;

    // ---- Shape and storage ------------------------------------------------

    /** Channels visible through this signal. */
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    /** Samples per channel visible through this signal. */
    [[nodiscard]] int getNumSamples() const noexcept { return numSamples; }
    /** Elements from one channel's start to the next: the store's, never
        recomputed from this signal's own sample count; 0 without a store. */
    [[nodiscard]] int getStride() const noexcept { return data ? data->stride : 0; }
    /** True when the signal has a store (even one of zero elements). */
    [[nodiscard]] bool hasStore() const noexcept { return data != nullptr; }
    /** True when the signal has a store and is its only owner. */
    [[nodiscard]] bool isUnique() const noexcept { return data != nullptr && data.use_count() == 1; }
    /** The shared store (null for an empty signal). */
    [[nodiscard]] std::shared_ptr<Data> const& getData() const noexcept { return data; }

    /** Read access to channel c (0 <= c < store's channels); nullptr without a
        store. Allocates nothing. */
    [[nodiscard]] T const* getChannel(int c) const noexcept
    {
        return data ? data->buffer + static_cast<std::ptrdiff_t>(c) * data->stride : nullptr;
    }
    /** Write access to channel c. Does NOT detach a shared store: call
        ensureUnique() first before writing. */
    [[nodiscard]] T* getChannel(int c) noexcept
    {
        return data ? data->buffer + static_cast<std::ptrdiff_t>(c) * data->stride : nullptr;
    }

    /** Copy-on-write: when the store is shared, replaces it with a private
        copy (same counts and stride, padding included); this signal's counts
        do not change. A sole owner or an empty signal is left alone and
        nothing is allocated. Allocates (pool) only when shared. */
    void ensureUnique();

    /** Makes the signal usable for (channels, samples) without keeping its
        contents: when there is no store, or the store has fewer channels or
        fewer samples than asked, a new private store of exactly that size
        replaces it (contents undefined). A store that is large enough is kept
        as it is, shared or not, with its contents. The counts are set to
        (channels, samples) in every case. Allocates (pool) only when the store
        is replaced. */
    void ensureDimensions(int channels, int samples);

    /** Sets every visible sample of every channel to value (ensureUnique
        first). Allocates only when the store was shared. */
    void setToValue(T value);
    /** Sets every visible sample to zero (ensureUnique first). */
    void setToZero();

    // ---- Float signal arithmetic -----------------------------------------

    /** Every sample times c. */
    Signal operator*(float c) const requires std::is_same_v<T, float>;
    /** c added to every sample. */
    Signal operator+(float c) const requires std::is_same_v<T, float>;
    /** Every sample divided by c; c = 0 throws "IPP exception: Division by zero". */
    Signal operator/(float c) const requires std::is_same_v<T, float>;
    /** Element-wise product. */
    Signal operator*(Signal const& other) const requires std::is_same_v<T, float>;
    /** Element-wise sum. */
    Signal operator+(Signal const& other) const requires std::is_same_v<T, float>;
    /** This minus other. */
    Signal operator-(Signal const& other) const requires std::is_same_v<T, float>;
    /** This divided by other; a zero divisor gives inf or NaN, no exception. */
    Signal operator/(Signal const& other) const requires std::is_same_v<T, float>;

    /** When this signal has no store or no samples it becomes a shared copy of
        other (counts and store); otherwise this += other over this signal's
        counts, after ensureUnique. Returns *this. */
    Signal& operator+=(Signal const& other) requires std::is_same_v<T, float>;

    /** Sum of each channel, one entry per channel. Allocates: the vector. */
    [[nodiscard]] std::vector<float> getSums() const requires std::is_same_v<T, float>;

    /** sqrt(C × Σ_c rms_c²) with C the channel count: the plain RMS for one
        channel; for C channels the channel count multiplies. 0 without
        channels. Allocates nothing. */
    [[nodiscard]] float getRmsLevel() const requires std::is_same_v<T, float>;

    /** New signal of all channels and `length` samples copied from
        [start, start + length). Throws std::out_of_range for a range outside
        the signal. */
    [[nodiscard]] Signal extractSection(int start, int length) const requires std::is_same_v<T, float>;

    /** New signal of `count` channels copied from channels [first, first +
        count). Throws std::out_of_range for a range outside the signal. */
    [[nodiscard]] Signal extractChannels(int first, int count) const requires std::is_same_v<T, float>;

    /** n < 2: a shared copy of this signal (all of its channels). Otherwise a
        new signal of n channels, each a copy of channel 0 (zeros when this
        signal has no channel). */
    [[nodiscard]] Signal createMultichannelSignal(int n) const requires std::is_same_v<T, float>;

    /** One channel: channel 0, then channels 1 .. C−1 added in order (zeros
        when the signal has no channel). */
    static Signal sumChannels(Signal const& signal) requires std::is_same_v<T, float>;
    /** max(x, limit) per sample. */
    static Signal lowerBound(Signal const& signal, float limit) requires std::is_same_v<T, float>;
    /** min(x, limit) per sample. */
    static Signal upperBound(Signal const& signal, float limit) requires std::is_same_v<T, float>;
    /** Below low becomes low, (otherwise) above high becomes high. */
    static Signal bound(Signal const& signal, float low, float high) requires std::is_same_v<T, float>;
    /** Natural logarithm per sample (−inf for 0, NaN for negative, no exception). */
    static Signal log(Signal const& signal) requires std::is_same_v<T, float>;
    /** Each channel in reversed order. */
    static Signal reverse(Signal const& signal) requires std::is_same_v<T, float>;

    // ---- Complex signal members ------------------------------------------

    /** |z| per bin, same counts. */
    [[nodiscard]] Signal<float> getMagnitudeSignal() const requires std::is_same_v<T, std::complex<float>>;
    /** atan2(im, re) per bin, same counts. */
    [[nodiscard]] Signal<float> getPhaseSignal() const requires std::is_same_v<T, std::complex<float>>;

private:
    void requireOperand(Signal const& other) const;

    std::int32_t numChannels = 0;
    std::int32_t numSamples = 0;
    std::shared_ptr<Data> data;
};

/** The audio block type of all processors. */
using Signal32 = Signal<float>;
/** Spectra: n/2 + 1 complex bins per channel. */
using ComplexSignal32 = Signal<std::complex<float>>;
/** Double-precision signal (only its empty value is used). */
using Signal64 = Signal<double>;
/** Double-precision complex signal (only its empty value is used). */
using ComplexSignal64 = Signal<std::complex<double>>;

} // namespace morvane::audio

#include "core/audio/SignalImpl.h"
