// Installs the editor factory when the module loads, so that the shell can open the editor
// without depending on the editor library.

#include "editor/ProcessorEditorWrapper.h"
#include "plugin/EditorFactory.h"

namespace
{
struct EditorRegistration
{
    EditorRegistration() { morvane::setEditorFactory(&morvane::createProcessorEditor); }
};

EditorRegistration const registration;
} // namespace
