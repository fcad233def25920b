#pragma once

namespace juce
{
class AudioProcessorEditor;
}

namespace morvane
{

class ProcessorWrapper;

/** Builds the editor the host shows for a wrapper; the caller owns the result. The editor
    library defines one and the plug-in target installs it, so the shell never depends on
    the editor. */
using EditorFactory = juce::AudioProcessorEditor* (*)(ProcessorWrapper& wrapper);

/** Installs the process-wide editor factory (null: none). Call before the first instance
    is created. */
void setEditorFactory(EditorFactory factory) noexcept;

/** The installed factory, or null. */
EditorFactory getEditorFactory() noexcept;

} // namespace morvane
