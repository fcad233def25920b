/*
 * Maps choice ids to stored Variants and back. A bool keeps only zero or non-zero, so choice 5
 * reads back as 1.
 */
#include "ui/properties/MultipleChoiceRepresentation.h"

namespace morvane
{

Variant MultipleChoiceRepresentation<bool>::convertToVariant(int choiceId) const
{
    return Variant(choiceId != 0);
}

int MultipleChoiceRepresentation<bool>::getChoiceId(PropertyContainer* container) const
{
    return container != nullptr && container->getProperty<bool>(propertyId, false) ? 1 : 0;
}

Variant MultipleChoiceRepresentation<editing::UILanguage>::convertToVariant(int choiceId) const
{
    // The cast checks no range, so the choice list must hold only real UILanguage values.
    return Variant(static_cast<editing::UILanguage>(choiceId));
}

int MultipleChoiceRepresentation<editing::UILanguage>::getChoiceId(PropertyContainer* container) const
{
    if (container == nullptr)
        return 0;
    return static_cast<int>(container->getProperty<editing::UILanguage>(propertyId, editing::UILanguage::English));
}

} // namespace morvane
