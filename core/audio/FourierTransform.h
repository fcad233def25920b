#pragma once

#include <memory>

#include "core/audio/Signal.h"

namespace morvane::audio
{

/** Real-to-complex and complex-to-real discrete Fourier transforms of every
    channel of a signal.

    Layout and scaling: a spectrum channel holds n/2 + 1 bins,
    X[k] = Σ_t x[t] e^(−2πi k t / n) for k = 0 .. n/2 (imaginary parts of bins
    0 and n/2 are zero for even n). Neither direction scales: the inverse of
    the forward transform of x is n × x.

    Plans come from a process-wide cache guarded by one mutex (the FFT
    library's planner is not thread-safe; executing a plan is), so planning a
    size that any instance planned before is only a lookup. Once planned, the
    transforms allocate nothing and take no lock.

    One object is used by one thread at a time (it keeps scratch buffers). */
class FourierTransform
{
public:
    /** Unplanned transform (size 0). Allocates nothing. */
    FourierTransform();
    ~FourierTransform();
    FourierTransform(FourierTransform&&) noexcept;
    FourierTransform& operator=(FourierTransform&&) noexcept;
    FourierTransform(FourierTransform const&) = delete;
    FourierTransform& operator=(FourierTransform const&) = delete;

    /** Plans for n real points (the flag has no effect). Call it from
        setFormat so that the audio thread never plans. Message thread;
        allocates the scratch buffers; locks the plan cache's mutex. n below 1
        leaves the transform unplanned. */
    void allocate(int n, bool unused = false);

    /** Forward transform of every channel of input into the same channel of
        output. Re-plans (see allocate) when unplanned or when the input's
        sample count differs from the planned size. output must have at least
        the input's channels and n/2 + 1 bins; it is made unique (free for a
        sole owner) and written in place. Throws the vector layer's size error
        for a smaller output. Audio thread when the size is planned: allocates
        nothing, takes no lock. */
    void forwardReal(Signal32 const& input, ComplexSignal32& output);

    /** Inverse transform of every channel of input (b bins) into the same
        channel of output: n = size when b == size/2 + 1, else n = 2b − 2
        (re-plans for it). output must have at least the input's channels and
        n samples; it is made unique and written in place. The input spectrum
        is never modified (the transform works on an internal copy).
        Audio thread when the size is planned: allocates nothing. */
    void inverseReal(ComplexSignal32 const& input, Signal32& output);

    /** Number of real points planned for; 0 while unplanned. */
    [[nodiscard]] int getSize() const noexcept;
    /** floor(log2 size): times size can be halved before it is 1 or less. */
    [[nodiscard]] int getOrder() const noexcept;
    /** True once a size is planned. */
    [[nodiscard]] bool isPlanned() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace morvane::audio
