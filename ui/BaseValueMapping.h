#pragma once

namespace morvane
{

/** Turns values into a mapped space in which positions along a scale are linear (and back).
    Held through std::shared_ptr by axes and curve editors. Message thread only. */
class BaseValueMapping
{
public:
    virtual ~BaseValueMapping() = default;

    /** The value v in mapped space; may be infinite or NaN outside the mapping's domain. */
    virtual double forward(double v) const = 0;

    /** The value whose mapped form is u. */
    virtual double inverse(double u) const = 0;

    /** Whether negative values should be shown mirrored; false for the mappings here. */
    virtual bool needsMirroredNegatives() const { return false; }
};

} // namespace morvane
