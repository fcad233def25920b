/*
 * Copies the given bytes into a fresh memory stream and rewinds it, so reading starts at the first
 * byte.
 */
#include "core/audio/ProcessorDataElement.h"

namespace morvane::audio
{

ProcessorDataElement::ProcessorDataElement(std::string const& elementName, void const* bytes, int numBytes)
    : name(elementName), data(std::make_shared<files::MemoryStream>(1024))
{
    if (numBytes > 0 && bytes != nullptr)
        data->write(bytes, numBytes);
    data->setPosition(0);
}

} // namespace morvane::audio
