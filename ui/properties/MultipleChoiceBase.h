#pragma once

#include "core/editing/PropertyContainer.h"
#include "ui/properties/BasePropertyRepresentation.h"

#include <string>
#include <utility>
#include <vector>

namespace morvane
{

/** A property edited by picking one of a list of choices, each an integer id with a text.
    The typed kinds say how an id becomes a stored value and back. */
class MultipleChoiceBase : public BasePropertyRepresentation
{
public:
    using Choice = std::pair<int, std::string>;

    /** choices in display order; texts are UTF-8 and already translated. */
    MultipleChoiceBase(int id, std::string displayName, std::vector<Choice> choiceList)
        : BasePropertyRepresentation(id, std::move(displayName)), choices(std::move(choiceList))
    {}

    int getType() const override { return multipleChoiceType; }

    /** The value to store for the choice with the given id. */
    virtual Variant convertToVariant(int choiceId) const = 0;

    /** The id of the choice that the value stored in container (null: none) stands for. */
    virtual int getChoiceId(PropertyContainer* container) const = 0;

    /** The choices in display order. */
    std::vector<Choice> choices;
};

} // namespace morvane
