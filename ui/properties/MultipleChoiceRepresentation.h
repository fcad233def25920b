#pragma once

#include "core/editing/UILanguage.h"
#include "ui/properties/MultipleChoiceBase.h"

namespace morvane
{

/** A multiple-choice row over a property of type T; defined for bool and UILanguage. */
template <typename T>
class MultipleChoiceRepresentation;

/** Choices over a bool property: id 0 is false, any other id true. */
template <>
class MultipleChoiceRepresentation<bool> final : public MultipleChoiceBase
{
public:
    using MultipleChoiceBase::MultipleChoiceBase;
    /** A bool Variant, true when choiceId is not 0. */
    Variant convertToVariant(int choiceId) const override;
    /** 1 when the stored bool is true, else 0 (also when absent or of another type). */
    int getChoiceId(PropertyContainer* container) const override;
};

/** Choices over a UILanguage property: the choice id is the language's value. */
template <>
class MultipleChoiceRepresentation<editing::UILanguage> final : public MultipleChoiceBase
{
public:
    using MultipleChoiceBase::MultipleChoiceBase;
    /** A UILanguage Variant with the value choiceId. */
    Variant convertToVariant(int choiceId) const override;
    /** The stored language's value; 0 (English) when absent or of another type. */
    int getChoiceId(PropertyContainer* container) const override;
};

} // namespace morvane
