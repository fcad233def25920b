#pragma once

#include "core/audio/ProcessorDataElement.h"

#include <vector>

namespace morvane::audio
{

/** Implemented by a processor that keeps named binary elements in its saved state, beside
    its parameters. Message thread. */
class BaseCustomData
{
public:
    virtual ~BaseCustomData() = default;

    /** Appends the elements to store; the result tells whether any were appended. */
    virtual bool getCustomDataElements(std::vector<ProcessorDataElement>& elements) = 0;

    /** Whether a loaded state with these elements may be applied; a refused one is not applied
        at all. Called before anything of the state is applied. True here. */
    virtual bool acceptsCustomDataElements(std::vector<ProcessorDataElement> const& elements)
    {
        (void)elements;
        return true;
    }

    /** Applies loaded elements (possibly none). */
    virtual bool setCustomDataElements(std::vector<ProcessorDataElement> const& elements) = 0;
};

} // namespace morvane::audio
