#pragma once

#include "core/editing/UILanguage.h"

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace juce
{
class String;
}

/** The value types a Variant can hold besides juce::String (which has its own constructor so
    that this header does not need the framework). */
template <typename T>
concept VariantValueType =
    std::same_as<T, bool> || std::same_as<T, int> || std::same_as<T, unsigned int> || std::same_as<T, float> ||
    std::same_as<T, double> || std::same_as<T, std::string> || std::same_as<T, morvane::editing::UILanguage>;

/** One typed settings value behind a shared handle, with a text form (settings files) and a
    binary form. Copies share the typed value; a default Variant holds nothing.

    Text forms never depend on the process locale. A Variant is not synchronised: the
    container never changes a stored value in place, so a Variant handed to another thread
    stays consistent as long as nobody calls fromString/fromBinary on a shared copy. */
class Variant
{
public:
    /** The type-erased value. Its own forms are empty and its readers do nothing. */
    class BaseVariantImpl
    {
    public:
        virtual ~BaseVariantImpl() = default;
        /** The text form; allocates. */
        virtual std::string toString() const { return {}; }
        /** Replaces the value from its text form; throws std::invalid_argument for text that
            is not a number and std::out_of_range for a number out of range (value unchanged). */
        virtual void fromString(std::string const&) {}
        /** The binary form (little-endian for numbers); allocates. */
        virtual std::vector<unsigned char> toBinary() const { return {}; }
        /** Replaces the value from its binary form; a fixed-width type ignores a vector whose
            size differs from its width. */
        virtual void fromBinary(std::vector<unsigned char> const&) {}
    };

    /** The value of one supported type; member definitions are instantiated in Variant.cpp. */
    template <typename T>
    class VariantImpl final : public BaseVariantImpl
    {
    public:
        explicit VariantImpl(T initialValue) : value(std::move(initialValue)) {}
        std::string toString() const override;
        void fromString(std::string const& text) override;
        std::vector<unsigned char> toBinary() const override;
        void fromBinary(std::vector<unsigned char> const& bytes) override;

        T value;
    };

    /** Holds nothing; get throws, the forms are empty. */
    Variant() noexcept = default;

    /** Holds a copy of value. Allocates: the shared value. */
    template <VariantValueType T>
    Variant(T const& value) : impl(std::make_shared<VariantImpl<T>>(value))
    {}

    /** Holds a std::string copy of the text. Allocates. */
    Variant(char const* text);

    /** Holds a copy of a framework string; its text and binary forms are empty. Allocates. */
    Variant(juce::String const& value);

    /** The held value when this holds exactly a T; otherwise (empty, or another type) throws
        std::runtime_error "Variant::get: Invalid type exception.". */
    template <VariantValueType T>
    T get() const
    {
        if (auto const* typed = dynamic_cast<VariantImpl<T> const*>(impl.get()))
            return typed->value;
        throwInvalidType();
    }

    /** The framework-string form of get (defined where the framework is compiled). */
    template <typename T>
    requires std::same_as<T, juce::String> T get()
    const;

    /** True when this holds exactly a T. */
    template <VariantValueType T>
    bool holds() const noexcept
    {
        return dynamic_cast<VariantImpl<T> const*>(impl.get()) != nullptr;
    }

    /** True when this holds no value. */
    bool isEmpty() const noexcept { return impl == nullptr; }

    /** True when both share one value (or both are empty). */
    bool sharesValueWith(Variant const& other) const noexcept { return impl == other.impl; }

    /** The held value's text form; empty for an empty Variant. */
    std::string toString() const;

    /** Replaces the held value (seen by every copy) from text; nothing for an empty Variant.
        Throws as BaseVariantImpl::fromString. */
    void fromString(std::string const& text);

    /** The held value's binary form; empty for an empty Variant. */
    std::vector<unsigned char> toBinary() const;

    /** Replaces the held value (seen by every copy) from bytes; nothing for an empty Variant. */
    void fromBinary(std::vector<unsigned char> const& bytes);

    /** The shared value itself (null when empty). */
    std::shared_ptr<BaseVariantImpl> const& getImpl() const noexcept { return impl; }

private:
    [[noreturn]] static void throwInvalidType();

    std::shared_ptr<BaseVariantImpl> impl;
};

extern template class Variant::VariantImpl<bool>;
extern template class Variant::VariantImpl<int>;
extern template class Variant::VariantImpl<unsigned int>;
extern template class Variant::VariantImpl<float>;
extern template class Variant::VariantImpl<double>;
extern template class Variant::VariantImpl<std::string>;
extern template class Variant::VariantImpl<morvane::editing::UILanguage>;
