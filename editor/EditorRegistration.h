#pragma once

namespace morvane
{

/** Installs the editor's factories in the shell (the host's editor wrapper and the product
    editor), so that the shell opens the editor without depending on the editor library.
    The plug-in module calls it when it loads; a program that builds the processor and its
    editor itself (the preview) calls it first. Message thread; before the first instance. */
void registerEditorFactories() noexcept;

} // namespace morvane
