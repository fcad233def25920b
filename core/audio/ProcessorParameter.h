#pragma once

#include "core/audio/ParameterDescription.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvane::audio
{

/** One parameter of a processor, a member of it, reached by index through the processor.

    The value (in the typed subclass) and `changed` are atomic, so host threads, the editor
    and the audio code read and write without a lock; every other field is written only while
    the owner is being built and is read-only afterwards. The audio code consumes `changed`
    with exchange(false) at the start of a block and copies the value into its plain state. */
class ProcessorParameter
{
public:
    ProcessorParameter() = default;
    virtual ~ProcessorParameter() = default;
    ProcessorParameter(ProcessorParameter const&) = delete;
    ProcessorParameter& operator=(ProcessorParameter const&) = delete;

    /** The current value as a float. Any thread; allocates nothing; lock-free. */
    virtual float getAsFloatValue() const = 0;

    /** The default value as a float. Any thread; allocates nothing. */
    virtual float getDefaultValueAsFloat() const = 0;

    /** Stores a value given as a float (clamped or rounded by the typed form; NaN is ignored)
        and then sets `changed`. Any thread; allocates nothing; lock-free. */
    virtual void setFromFloatValue(float value) = 0;

    /** The range as floats. Any thread; allocates nothing. */
    virtual void getFloatParameterRange(float& minimum, float& maximum) const = 0;

    /** `decimals`: the decimal places shown, and the change threshold of the processor. */
    virtual std::int32_t getNumOfDecimalPlaces() const { return decimals; }

    /** A copy of the texts, range, default and flags, with `valid` true. Allocates: the texts. */
    ParameterDescription getDescription() const;

    /** `valueToText` of value when set; otherwise value in fixed notation with exactly
        `decimals` digits (independent of the process locale), a space and the unit (the space
        is written also when the unit is empty). Allocates: the text. */
    std::string formatFloatValue(float value) const;

    /** value rounded to the nearest integer with ties to even (0.5 gives 0, 1.5 and 2.5 give
        2), independent of the floating-point rounding mode. NaN stays NaN, infinities stay. */
    static double roundHalfToEven(double value) noexcept;

    /** The label text function: labels[i] for i = roundHalfToEven(value) inside the list,
        otherwise the translation of "Invalid" (also for NaN). Copies the labels. */
    static std::function<std::string(float)> makeLabelFunction(std::vector<std::string> labels);

    std::string name;
    std::string unit;
    /** 0 linear, 1 logarithmic (frequencies); used by the shell's normalised mapping. */
    std::int32_t scaleKind = 0;
    /** Display text of a value; when empty the fixed-point form is used. */
    std::function<std::string(float)> valueToText;
    std::int32_t decimals = 0;
    /** Stepped values (enum and bool parameters). */
    bool discrete = false;
    bool meta = false;
    bool automatable = true;
    /** Set by every store; the owner's audio code reads and clears it with exchange(false). */
    std::atomic<bool> changed{false};
    /** True while an editor control holds a change gesture open on this parameter; set and
        cleared only by the editor's controls (message thread). */
    bool inGesture = false;
};

} // namespace morvane::audio
