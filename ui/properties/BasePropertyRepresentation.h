#pragma once

#include <string>

namespace morvane
{

/** Describes how one property of a PropertyContainer is shown on a settings page: its id, its
    display name and, through its kind, how it is edited. Held through std::shared_ptr; the
    property editor makes a matching row from it. */
class BasePropertyRepresentation
{
public:
    /** Row kinds by getType(). */
    static constexpr int textType = 0;
    static constexpr int readOnlyTextType = 1;
    static constexpr int multipleChoiceType = 2;
    static constexpr int buttonType = 3;
    static constexpr int headerType = 4;

    /** name is UTF-8 and already translated; an empty name gives a row without a label. */
    BasePropertyRepresentation(int id, std::string displayName) : propertyId(id), name(std::move(displayName)) {}
    virtual ~BasePropertyRepresentation() = default;

    /** The row kind: one of the type constants (any other value makes no row). */
    virtual int getType() const = 0;

    /** The property edited (unused by headers and buttons). */
    int propertyId;
    /** The display name, UTF-8. */
    std::string name;
};

} // namespace morvane
