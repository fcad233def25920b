// Installs the editor factories when the module loads. An object file of its own in the module:
// in a static library nothing would reference it and the linker would drop it.

#include "editor/EditorRegistration.h"

namespace
{
struct EditorRegistration
{
    EditorRegistration() { morvane::registerEditorFactories(); }
};

EditorRegistration const registration;
} // namespace
