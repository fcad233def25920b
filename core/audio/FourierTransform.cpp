/*
 * Runs real FFTs over a signal channel by channel, using plans shared across the process and
 * scratch buffers owned by each object. Both transforms first make sure the planned size fits the
 * input, calling allocate if it does not, then check the output's shape, detach its store and
 * execute the plan once per channel. Data goes straight between the signals' stores where
 * alignment permits and through scratch otherwise. The inverse also copies each spectrum first,
 * because the library overwrites it.
 */
#include "core/audio/FourierTransform.h"

#include <fftw3.h>

#include <map>
#include <mutex>

#include "core/vo/AlignedMemory.h"
#include "core/vo/VectorOperations.h"

namespace morvane::audio
{
namespace
{

struct PlanPair
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// Plans are made once per size for the whole process and never destroyed:
// instances in several plug-in copies share them, and executing a plan on new
// arrays is thread-safe while planning is not.
class PlanCache
{
public:
    static PlanPair get(int n)
    {
        static PlanCache* const cache = [] {
            // Other code in the host process may plan with the same FFTW library
            // behind our back; this makes FFTW's own planner serialise with it.
            fftwf_make_planner_thread_safe();
            return new PlanCache(); // outlives static destructors
        }();
        // Held across lookup, planning and insertion, so two threads asking for the same new size
        // cannot both plan it.
        std::lock_guard<std::mutex> lock(cache->mutex);
        auto found = cache->plans.find(n);
        if (found != cache->plans.end())
            return found->second;

        int const bins = n / 2 + 1;
        auto* real = static_cast<float*>(vo::alignedAllocate(sizeof(float) * static_cast<std::size_t>(n)));
        auto* spectrum =
            static_cast<fftwf_complex*>(vo::alignedAllocate(sizeof(fftwf_complex) * static_cast<std::size_t>(bins)));
        PlanPair pair;
        // FFTW_ESTIMATE never touches the arrays while planning.
        pair.forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE);
        pair.inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);
        // The arrays only served planning. Execution passes its own arrays through the new-array
        // calls, so the plans never use these again.
        vo::alignedFree(spectrum);
        vo::alignedFree(real);
        if (pair.forward == nullptr || pair.inverse == nullptr)
            throw std::runtime_error("FourierTransform: the FFT library could not plan this size");
        // Reached only with both directions planned, so a cached pair is always complete and a
        // failed size is tried again on the next request.
        cache->plans.emplace(n, pair);
        return pair;
    }

private:
    std::mutex mutex;
    std::map<int, PlanPair> plans;
};

// Planning used 64-byte aligned arrays; a plan may only run on arrays with the
// same SIMD alignment.
inline bool planAligned(void const* p)
{
    return fftwf_alignment_of(const_cast<float*>(static_cast<float const*>(p))) == 0;
}

// Sole owner of one aligned block. Declaring the moves removes the implicit copies, which would
// free the block twice.
struct AlignedBuffer
{
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t bytes) : memory(vo::alignedAllocate(bytes)) {}
    ~AlignedBuffer() { vo::alignedFree(memory); }
    AlignedBuffer(AlignedBuffer&& other) noexcept : memory(std::exchange(other.memory, nullptr)) {}
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept
    {
        // The old block passes to other and is freed by its destructor.
        std::swap(memory, other.memory);
        return *this;
    }
    void* memory = nullptr;
};

} // namespace

struct FourierTransform::Impl
{
    PlanPair plans;
    int size = 0;
    int order = 0;
    AlignedBuffer realScratch;     // n floats: input copy or output staging
    AlignedBuffer spectrumScratch; // n/2 + 1 bins: c2r destroys its input
};

FourierTransform::FourierTransform() : impl(std::make_unique<Impl>()) {}
FourierTransform::~FourierTransform() = default;
FourierTransform::FourierTransform(FourierTransform&&) noexcept = default;
FourierTransform& FourierTransform::operator=(FourierTransform&&) noexcept = default;

void FourierTransform::allocate(int n, bool)
{
    // A moved-from transform has no Impl; this makes it usable again.
    if (!impl)
        impl = std::make_unique<Impl>();
    *impl = Impl{};
    if (n < 1)
        return;
    // Counts halvings down to 1, so sizes that are not powers of two round down: 1000 takes 9
    // steps and gives order 9.
    int order = 0;
    for (int v = n; v > 1; v >>= 1)
        ++order;
    // May throw. The state was already reset above, so the object then stays unplanned instead of
    // keeping the previous size.
    PlanPair const plans = PlanCache::get(n);
    // Built aside and moved in last, so a failed buffer allocation cannot leave a size set without
    // its buffers.
    Impl planned;
    planned.plans = plans;
    planned.size = n;
    planned.order = order;
    planned.realScratch = AlignedBuffer(sizeof(float) * static_cast<std::size_t>(n));
    planned.spectrumScratch = AlignedBuffer(sizeof(fftwf_complex) * static_cast<std::size_t>(n / 2 + 1));
    *impl = std::move(planned);
}

void FourierTransform::forwardReal(Signal32 const& input, ComplexSignal32& output)
{
    int const n = input.getNumSamples();
    if (!isPlanned() || n != impl->size)
        allocate(n);
    if (!isPlanned())
        return;
    int const channels = input.getNumChannels();
    int const bins = n / 2 + 1;
    if (channels <= 0)
        return;
    if (!input.hasStore() || output.getNumChannels() < channels || output.getNumSamples() < bins)
        vo::throwStatus(vo::Status::sizeError);
    // Must come before the channel pointers are taken, since detaching a shared store changes its
    // address.
    output.ensureUnique();
    auto* scratch = static_cast<float*>(impl->realScratch.memory);
    for (int c = 0; c < channels; ++c)
    {
        float const* source = input.getChannel(c);
        auto* destination = reinterpret_cast<fftwf_complex*>(output.getChannel(c));
        // r2c keeps its input; copy only when the plan's alignment or
        // out-of-place requirement is not met.
        bool const overlaps = static_cast<void const*>(source) < static_cast<void const*>(destination + bins) &&
                              static_cast<void const*>(destination) < static_cast<void const*>(source + n);
        // The overlap test compares the half-open ranges of n floats and bins complex values, so
        // buffers that merely touch do not count as overlapping.
        if (!planAligned(source) || overlaps)
        {
            vo::copy(source, scratch, n);
            source = scratch;
        }
        fftwf_execute_dft_r2c(impl->plans.forward, const_cast<float*>(source), destination);
    }
}

void FourierTransform::inverseReal(ComplexSignal32 const& input, Signal32& output)
{
    int const bins = input.getNumSamples();
    int n = 2 * bins - 2;
    // The bin count alone cannot tell n from n + 1: 513 bins fit both 1024 and 1025. A matching
    // planned size wins, which keeps odd sizes intact; otherwise the even size 2 * 513 - 2 = 1024
    // is assumed.
    if (isPlanned() && bins == impl->size / 2 + 1)
        n = impl->size;
    if (!isPlanned() || n != impl->size)
        allocate(n);
    if (!isPlanned())
        return;
    int const channels = input.getNumChannels();
    if (channels <= 0)
        return;
    if (!input.hasStore() || output.getNumChannels() < channels || output.getNumSamples() < n)
        vo::throwStatus(vo::Status::sizeError);
    output.ensureUnique();
    auto* spectrum = static_cast<fftwf_complex*>(impl->spectrumScratch.memory);
    auto* staging = static_cast<float*>(impl->realScratch.memory);
    for (int c = 0; c < channels; ++c)
    {
        // Done for each channel, as the previous execution has overwritten the scratch spectrum.
        vo::copy(input.getChannel(c), reinterpret_cast<std::complex<float>*>(spectrum), n / 2 + 1);
        float* destination = output.getChannel(c);
        // Only the output needs the alignment check, because the spectrum is always read from the
        // scratch copy.
        if (planAligned(destination))
            fftwf_execute_dft_c2r(impl->plans.inverse, spectrum, destination);
        else
        {
            fftwf_execute_dft_c2r(impl->plans.inverse, spectrum, staging);
            vo::copy(staging, destination, n);
        }
    }
}

int FourierTransform::getSize() const noexcept
{
    return impl ? impl->size : 0;
}

int FourierTransform::getOrder() const noexcept
{
    return impl ? impl->order : 0;
}

bool FourierTransform::isPlanned() const noexcept
{
    return impl && impl->size > 0;
}

} // namespace morvane::audio
