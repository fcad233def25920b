/*
 * Holds one process-wide factory pointer in an atomic, so threads may install and read it
 * concurrently.
 */
#include "plugin/EditorFactory.h"

#include <atomic>

namespace morvane
{
namespace
{
std::atomic<EditorFactory> installedFactory{nullptr};
}

void setEditorFactory(EditorFactory factory) noexcept
{
    installedFactory.store(factory);
}

EditorFactory getEditorFactory() noexcept
{
    return installedFactory.load();
}

} // namespace morvane
