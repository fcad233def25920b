#pragma once

#include "core/files/MemoryStream.h"

#include <memory>
#include <string>

namespace morvane::audio
{

/** A named binary element of a processor's custom state. Copies share the stream. */
struct ProcessorDataElement
{
    /** An element without data (null stream). */
    ProcessorDataElement() = default;

    /** A new memory stream (growth step 1024) holding a copy of the numBytes bytes at bytes,
        positioned at 0. A negative count counts as 0. Message thread; allocates. */
    ProcessorDataElement(std::string const& elementName, void const* bytes, int numBytes);

    std::string name;
    std::shared_ptr<files::MemoryStream> data;
};

} // namespace morvane::audio
