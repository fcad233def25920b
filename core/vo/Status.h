#pragma once

#include <string>

namespace morvane::vo
{

/** Outcome of a vector operation. Negative values are errors; the vector
    members turn them into exceptions (see throwIfError). */
enum class Status : int
{
    noError = 0,
    sizeError = -6,
    nullPointer = -8,
    divisionByZero = -10,
    badArgument = -12,
};

/** Human-readable text of a status, in our own words. Any thread, allocates
    nothing (returns a pointer to a static string). */
char const* getStatusText(Status status) noexcept;

/** Throws std::runtime_error with the text "IPP exception: " followed by the
    status text. Callers of the vector layer match on that prefix.
    Allocates: the exception's message. */
[[noreturn]] void throwStatus(Status status);

/** Throws as throwStatus when the status is negative; positive statuses are
    warnings and are ignored. */
inline void throwIfError(Status status)
{
    if (static_cast<int>(status) < 0)
        throwStatus(status);
}

} // namespace morvane::vo
