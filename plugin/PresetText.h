#pragma once

#include "core/audio/UniqueIdentifier.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace morvane
{

/** Preset text as it comes from outside (preset files, the clipboard): reading, checking and
    parsing it, and the text forms of the values inside it (processor identifier, binary
    blocks).

    Preset text is untrusted. Nothing here follows a reference out of the text (no DTD, no
    entity, no file named by the text), allocates more than the text can hold, or recurses
    deeper than a preset needs. Message thread; every function allocates. */
class PresetText
{
public:
    /** The largest preset text accepted, in bytes. A preset the plug-in writes itself stays far
        below it: the largest early-reflection curve (14 channels of 65537 bins) is about
        4.9 MB of base-64 text. */
    static constexpr std::size_t maxTextBytes = 8u << 20;

    /** The deepest element nesting accepted; a preset is three levels deep. */
    static constexpr int maxNestingDepth = 32;

    /** The most elements accepted in one document; a preset has one per parameter and per
        custom data element, plus three. */
    static constexpr int maxElements = 4096;

    /** The bounds parse holds a document to. The defaults are a preset's; other documents of
        the same plain XML from outside (the settings file) bring their own. */
    struct Limits
    {
        /** The largest text, in UTF-8 bytes. */
        std::size_t bytes = maxTextBytes;
        /** The deepest element nesting. */
        int depth = maxNestingDepth;
        /** The most elements in the document. */
        int elements = maxElements;
    };

    /** Reads a preset file into text: a regular file (no device, pipe or folder; never opened
        otherwise) of at most maxTextBytes bytes (files::RegularFile), decoded from UTF-8 (or
        UTF-16 with a byte-order mark). False, text untouched, for anything else; reason, when
        given, then says why in a few words. Reads at most maxTextBytes + 1 bytes whatever the
        file claims. */
    static bool readFile(juce::File const& file, juce::String& text, std::string* reason = nullptr);

    /** Parses preset text into its document element, from the text alone. Null when the text
        is larger than maxTextBytes or does not keep to plain XML: an optional leading XML
        declaration and comments, then one root element of tags with quoted attributes, text,
        comments and CDATA sections, complete character references, no document type or other
        declaration, no further processing instruction, at most maxNestingDepth levels and
        maxElements elements; or when the framework's parser then finds it malformed. */
    static std::unique_ptr<juce::XmlElement> parse(juce::String const& text);

    /** parse with other bounds than a preset's: the same grammar, limits in place of
        maxTextBytes, maxNestingDepth and maxElements. */
    static std::unique_ptr<juce::XmlElement> parse(juce::String const& text, Limits const& limits);

    /** The text form in which presets are written to files and the clipboard: the framework's
        default XML layout (declaration, lines wrapped at 60 characters, CR LF). */
    static juce::String format(juce::XmlElement const& element);

    /** The processor identifier's text form: the first 4 bytes as a little-endian 32-bit
        number in 8 lower-case hexadecimal digits, "-", the next two pairs of bytes as
        little-endian 16-bit numbers in 4 digits each, separated by "-", then the last 8 bytes
        in order, 2 digits each. Bytes 00..0f give 03020100-0504-0706-08090a0b0c0d0e0f. */
    static juce::String formatProcessorId(UUID const& id);

    /** The identifier of a text form: every "-" is removed and the rest must be exactly 32
        hexadecimal digits (either case) read at the places formatProcessorId writes them.
        Nothing for any other text. */
    static std::optional<UUID> parseProcessorId(juce::String const& text);

    /** Decodes the framework's memory-block base-64 form ("<byte count>.<encoded bytes>",
        juce::MemoryBlock::toBase64Encoding). The count must be plain decimal digits and no
        more than the encoded characters can hold; white space between the characters is
        skipped and any other character outside the alphabet refuses the text. False, bytes
        untouched, for a malformed text; nothing is allocated before the count is checked. */
    static bool decodeBase64Block(juce::String const& text, juce::MemoryBlock& bytes);
};

} // namespace morvane
