#include "plugin/PresetText.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace morvane
{
namespace
{

/** Checks the structure of XML text before the framework's parser sees it: that parser
    recurses once per nesting level and expands entities declared in a document type, so text
    from outside is refused here when it declares anything, nests too deep or holds too many
    elements. Quoted attribute values, comments, CDATA sections and processing instructions
    are stepped over. Does not check well-formedness beyond what it needs. */
bool hasAcceptableStructure(std::string_view text)
{
    auto const startsWith = [&text](std::size_t at, std::string_view prefix) {
        return text.compare(at, prefix.size(), prefix) == 0;
    };
    int depth = 0;
    int elements = 0;
    std::size_t i = 0;
    while (i < text.size())
    {
        i = text.find('<', i);
        if (i == std::string_view::npos)
            break;

        std::string_view closing;
        if (startsWith(i, "<!--"))
            closing = "-->";
        else if (startsWith(i, "<![CDATA["))
            closing = "]]>";
        else if (startsWith(i, "<!"))
            return false; // document type, entity or other declaration
        else if (startsWith(i, "<?"))
            closing = "?>";
        else if (startsWith(i, "</"))
        {
            closing = ">";
            --depth;
        }
        if (!closing.empty())
        {
            auto const end = text.find(closing, i + 2);
            if (end == std::string_view::npos)
                return false;
            i = end + closing.size();
            continue;
        }

        // A start tag: its end is the first '>' outside a quoted attribute value.
        char quote = 0;
        std::size_t j = i + 1;
        for (; j < text.size(); ++j)
        {
            char const c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (j >= text.size() || ++elements > PresetText::maxElements)
            return false;
        if (text[j - 1] != '/' && ++depth > PresetText::maxNestingDepth)
            return false;
        i = j + 1;
    }
    return true;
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

bool PresetText::readFile(juce::File const& file, juce::String& text)
{
    if (file == juce::File())
        return false;
    // A device or a pipe named like a preset would never end (or never start) a read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error) || error)
        return false;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    // The size the file claims is not trusted: read one byte beyond the limit to see it.
    juce::MemoryOutputStream bytes;
    bytes.writeFromInputStream(in, static_cast<juce::int64>(maxTextBytes) + 1);
    if (bytes.getDataSize() > maxTextBytes)
        return false;
    text = juce::String::createStringFromData(bytes.getData(), static_cast<int>(bytes.getDataSize()));
    return true;
}

std::unique_ptr<juce::XmlElement> PresetText::parse(juce::String const& text)
{
    if (text.getNumBytesAsUTF8() > maxTextBytes)
        return nullptr;
    if (!hasAcceptableStructure(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8())))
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
