// Installs the editor factories when the module loads, so that the shell can open the editor
// without depending on the editor library.

#include "editor/ProcessorEditorWrapper.h"
#include "editor/QuellumUI.h"
#include "plugin/EditorFactory.h"
#include "plugin/QuellumProcessor.h"

namespace
{
morvane::audio::ProcessorUI* createUserInterface(morvane::audio::QuellumProcessor& processor)
{
    return morvane::audio::createQuellumUI(processor);
}

struct EditorRegistration
{
    EditorRegistration()
    {
        morvane::setEditorFactory(&morvane::createProcessorEditor);
        morvane::audio::QuellumProcessor::setUserInterfaceFactory(&createUserInterface);
    }
};

EditorRegistration const registration;
} // namespace
