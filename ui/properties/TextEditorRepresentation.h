#pragma once

#include "ui/properties/BasePropertyRepresentation.h"

#include <list>
#include <string>

namespace morvane
{

/** A property edited as text: a text field, or an editable list when suggestions are given.
    The text is read back in the type of the value currently stored. */
class TextEditorRepresentation final : public BasePropertyRepresentation
{
public:
    TextEditorRepresentation(int id, std::string displayName, bool isReadOnly = false,
                             std::list<std::string> suggestionList = {})
        : BasePropertyRepresentation(id, std::move(displayName)), readOnly(isReadOnly),
          suggestions(std::move(suggestionList))
    {}
    int getType() const override { return readOnly ? readOnlyTextType : textType; }

    /** The text field cannot be edited (ignored when there are suggestions). */
    bool readOnly;
    /** Items of the editable list, UTF-8, in order. */
    std::list<std::string> suggestions;
};

} // namespace morvane
