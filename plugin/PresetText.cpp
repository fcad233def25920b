#include "plugin/PresetText.h"

#include "core/files/RegularFile.h"

#include <cstdio>
#include <string_view>

namespace morvane
{
namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

/** True when every '&' of a run of text or of an attribute value starts a complete reference
    ("&name;" or "&#digits;") inside that run. The framework's parser skips to the next ';'
    wherever it is, which could carry it past markup. */
bool hasCompleteReferences(std::string_view run)
{
    for (auto at = run.find('&'); at != std::string_view::npos; at = run.find('&', at + 1))
    {
        std::size_t end = at + 1;
        if (end < run.size() && run[end] == '#')
            ++end;
        std::size_t const nameStart = end;
        while (end < run.size() && end - nameStart < 12 && isNameChar(run[end]))
            ++end;
        if (end == nameStart || end >= run.size() || run[end] != ';')
            return false;
    }
    return true;
}

/**
 * Checks XML text before the framework's parser sees it. That parser recurses once per
 * nesting level, expands entities declared in a document type (also from files), loops for
 * ever on a processing instruction followed by text inside an element, and carries on after
 * many errors at places of its own choosing. So the text is read here with a strict grammar
 * that agrees with that parser on every text it lets through: an optional leading XML
 * declaration, comments, then one root element of start tags (an ASCII name, then name="value"
 * or name='value' attributes), end tags, text, comments and CDATA sections, with complete
 * character references; anything else, a nesting deeper than the limits' depth or more
 * elements than they allow refuses the text. What follows the root element is never parsed.
 */
bool hasAcceptableStructure(std::string_view text, PresetText::Limits const& limits)
{
    auto const startsWith = [&text](std::size_t at, std::string_view prefix) {
        return text.compare(at, prefix.size(), prefix) == 0;
    };
    std::size_t i = 0;
    auto const skipPast = [&text, &i](std::string_view closing) {
        auto const end = text.find(closing, i);
        if (end == std::string_view::npos)
            return false;
        i = end + closing.size();
        return true;
    };
    auto const skipSpace = [&text, &i] {
        while (i < text.size() && isSpace(text[i]))
            ++i;
    };

    skipSpace();
    if (startsWith(i, "<?") && !skipPast("?>"))
        return false;
    for (;;)
    {
        skipSpace();
        if (!startsWith(i, "<!--"))
            break;
        i += 4;
        if (!skipPast("-->"))
            return false;
    }
    if (i >= text.size() || text[i] != '<')
        return false;

    int depth = 0;
    int elements = 0;
    while (i < text.size())
    {
        if (text[i] != '<')
        {
            auto const next = text.find('<', i);
            if (next == std::string_view::npos || !hasCompleteReferences(text.substr(i, next - i)))
                return false;
            i = next;
            continue;
        }
        if (startsWith(i, "<!--"))
        {
            i += 4;
            if (!skipPast("-->"))
                return false;
            continue;
        }
        if (startsWith(i, "<![CDATA["))
        {
            i += 9;
            if (!skipPast("]]>"))
                return false;
            continue;
        }
        if (startsWith(i, "<!") || startsWith(i, "<?"))
            return false; // declarations; processing instructions inside the document
        if (startsWith(i, "</"))
        {
            i += 2;
            if (!skipPast(">"))
                return false;
            if (--depth <= 0)
                return depth == 0;
            continue;
        }

        // A start tag.
        ++i;
        if (i >= text.size() || !isNameChar(text[i]) || ++elements > limits.elements)
            return false;
        while (i < text.size() && isNameChar(text[i]))
            ++i;
        for (;;)
        {
            skipSpace();
            if (startsWith(i, "/>"))
            {
                i += 2;
                if (depth == 0)
                    return true;
                break;
            }
            if (i < text.size() && text[i] == '>')
            {
                ++i;
                if (++depth > limits.depth)
                    return false;
                break;
            }
            if (i >= text.size() || !isNameChar(text[i]))
                return false;
            while (i < text.size() && isNameChar(text[i]))
                ++i;
            skipSpace();
            if (i >= text.size() || text[i] != '=')
                return false;
            ++i;
            skipSpace();
            if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                return false;
            char const quote = text[i++];
            auto const end = text.find(quote, i);
            if (end == std::string_view::npos || !hasCompleteReferences(text.substr(i, end - i)))
                return false;
            i = end + 1;
        }
    }
    return false; // the root element never ends
}

/** The index of c in the framework's base-64 alphabet, or -1. */
int base64Index(juce::juce_wchar c)
{
    static constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    if (c <= 0 || c > 127)
        return -1;
    auto const at = alphabet.find(static_cast<char>(c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int hexDigit(juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A') + 10;
    return -1;
}

} // namespace

bool PresetText::readFile(juce::File const& file, juce::String& text, std::string* reason)
{
    if (file == juce::File())
        return false;
    // A device or a pipe named like a preset would never end (or never start) a read; the
    // size the file claims is not trusted either.
    std::string bytes;
    std::string problem;
    if (!files::RegularFile::read(file.getFullPathName().toStdString(), static_cast<long long>(maxTextBytes), bytes,
                                  problem))
    {
        if (reason != nullptr)
            *reason = problem;
        return false;
    }
    text = juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

std::unique_ptr<juce::XmlElement> PresetText::parse(juce::String const& text)
{
    return parse(text, Limits{});
}

std::unique_ptr<juce::XmlElement> PresetText::parse(juce::String const& text, Limits const& limits)
{
    if (text.getNumBytesAsUTF8() > limits.bytes)
        return nullptr;
    if (!hasAcceptableStructure(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), limits))
        return nullptr;
    // Parsed from the text alone: the document has no source that a reference could name.
    juce::XmlDocument document(text);
    return document.getDocumentElement();
}

juce::String PresetText::format(juce::XmlElement const& element)
{
    return element.toString();
}

juce::String PresetText::formatProcessorId(UUID const& id)
{
    auto const first = static_cast<unsigned>(id[0]) | static_cast<unsigned>(id[1]) << 8 |
                       static_cast<unsigned>(id[2]) << 16 | static_cast<unsigned>(id[3]) << 24;
    auto const second = static_cast<unsigned>(id[4]) | static_cast<unsigned>(id[5]) << 8;
    auto const third = static_cast<unsigned>(id[6]) | static_cast<unsigned>(id[7]) << 8;
    char text[40] = {};
    int length = std::snprintf(text, sizeof(text), "%08x-%04x-%04x-", first, second, third);
    for (std::size_t i = 8; i < id.size(); ++i)
        length += std::snprintf(text + length, sizeof(text) - static_cast<std::size_t>(length), "%02x",
                                static_cast<unsigned>(id[i]));
    return juce::String(text, static_cast<std::size_t>(length));
}

std::optional<UUID> PresetText::parseProcessorId(juce::String const& text)
{
    auto const digits = text.removeCharacters("-");
    if (digits.length() != 32)
        return std::nullopt;
    std::array<std::uint8_t, 32> nibbles{};
    for (int i = 0; i < 32; ++i)
    {
        int const value = hexDigit(digits[i]);
        if (value < 0)
            return std::nullopt;
        nibbles[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    auto const byteAt = [&nibbles](std::size_t digit) {
        return static_cast<std::uint8_t>(nibbles[digit] << 4 | nibbles[digit + 1]);
    };
    UUID id{};
    // The three groups are little-endian numbers: their digits run from the last byte down.
    for (std::size_t b = 0; b < 4; ++b)
        id[b] = byteAt(6 - 2 * b);
    for (std::size_t b = 0; b < 2; ++b)
    {
        id[4 + b] = byteAt(10 - 2 * b);
        id[6 + b] = byteAt(14 - 2 * b);
    }
    for (std::size_t b = 8; b < 16; ++b)
        id[b] = byteAt(2 * b);
    return id;
}

bool PresetText::decodeBase64Block(juce::String const& text, juce::MemoryBlock& bytes)
{
    int const dot = text.indexOfChar('.');
    if (dot <= 0 || dot > 10)
        return false;
    std::size_t count = 0;
    for (int i = 0; i < dot; ++i)
    {
        auto const c = text[i];
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }

    juce::String encoded;
    std::size_t characters = 0;
    bool hasSpace = false;
    for (auto p = text.getCharPointer() + (dot + 1); !p.isEmpty(); ++p)
    {
        auto const c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            hasSpace = true;
        else if (base64Index(c) < 0)
            return false;
        else
            ++characters;
    }
    // Every character carries 6 bits: refuse a count the text cannot fill before the
    // framework's decoder allocates it.
    if (count > maxTextBytes || count * 8 > characters * 6)
        return false;

    juce::String const cleaned = hasSpace ? text.removeCharacters(" \t\r\n") : text;
    juce::MemoryBlock decoded;
    if (!decoded.fromBase64Encoding(cleaned) || decoded.getSize() != count)
        return false;
    bytes = std::move(decoded);
    return true;
}

} // namespace morvane
