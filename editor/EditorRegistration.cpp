/*
 * Hands the shell two function pointers, one that creates the host's editor wrapper and one that
 * builds the product editor, so an editor opens through them.
 */
#include "editor/EditorRegistration.h"

#include "editor/ProcessorEditorWrapper.h"
#include "editor/QuellumUI.h"
#include "plugin/EditorFactory.h"
#include "plugin/QuellumProcessor.h"

namespace morvane
{
namespace
{
audio::ProcessorUI* createUserInterface(audio::QuellumProcessor& processor)
{
    return audio::createQuellumUI(processor);
}
} // namespace

void registerEditorFactories() noexcept
{
    setEditorFactory(&createProcessorEditor);
    audio::QuellumProcessor::setUserInterfaceFactory(&createUserInterface);
}

} // namespace morvane
