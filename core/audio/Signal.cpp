#include "core/audio/Signal.h"

// The signal stores are instantiated once here. The signals' static empty
// values are constant-initialised (constinit), so they exist before any
// dynamic initialiser of the program runs and need no set-up call.
//
// Flush-to-zero and denormals-are-zero are deliberately not set here: this
// code runs on whichever host thread loads the plug-in, and changing that
// thread's floating-point mode would change the host's own arithmetic. The
// plug-in shell sets both around each audio block instead.

namespace morvane::audio
{

template struct SignalData<float>;
template struct SignalData<std::complex<float>>;
template struct SignalData<double>;
template struct SignalData<std::complex<double>>;

} // namespace morvane::audio
