/*
 * Maps status codes to fixed texts and wraps such a text in an exception.
 */
#include "core/vo/Status.h"

#include <stdexcept>

namespace morvane::vo
{

char const* getStatusText(Status status) noexcept
{
    switch (status)
    {
        case Status::noError:
            return "No error";
        case Status::sizeError:
            return "Size error: a length or dimension is out of range";
        case Status::nullPointer:
            return "Null pointer: an array argument is missing";
        case Status::divisionByZero:
            return "Division by zero";
        case Status::badArgument:
            return "Bad argument";
    }
    // Reached by values without an enumerator, such as a positive warning cast to Status.
    return "Unknown status";
}

// Throws for whatever status it is given, noError included; the sign test is in throwIfError.
void throwStatus(Status status)
{
    throw std::runtime_error(std::string("IPP exception: ") + getStatusText(status));
}

} // namespace morvane::vo
