#include "state/StateXml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvarin
{
namespace
{
// The framework's marker for a block written by copyXmlToBinary.
constexpr std::uint32_t xmlBlockMagic = 0x21324356;

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
    {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

std::uint32_t readLittleEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t validSequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    }
    else
        return 0;
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// A copy with every byte that is not part of a valid UTF-8 sequence replaced by '?': a damaged
// byte in a name costs that character, not the whole state.
std::string repairedUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        const auto length = validSequenceLength(text, at);
        if (length == 0)
        {
            out += '?';
            ++at;
        }
        else
        {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}
} // namespace

bool hasDeclarations(std::string_view text)
{
    for (auto at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2))
        if (startsWithIgnoringCase(text, at + 2, "DOCTYPE") || startsWithIgnoringCase(text, at + 2, "ENTITY"))
            return true;
    return false;
}

int nestingDepth(std::string_view text)
{
    // Markup is read as the parser reads it, so that nothing that only looks like an end tag (in
    // an attribute value, a comment, a CDATA section) hides a level of nesting.
    const auto skipPast = [&text](std::size_t at, std::string_view end)
    {
        const auto found = text.find(end, at);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    int depth = 0, deepest = 0;
    for (std::size_t at = text.find('<'); at < text.size(); at = text.find('<', at))
    {
        const auto rest = text.substr(at);
        if (rest.substr(0, 4) == "<!--")
            at = skipPast(at + 4, "-->");
        else if (rest.substr(0, 9) == "<![CDATA[")
            at = skipPast(at + 9, "]]>");
        else if (rest.substr(0, 2) == "<?")
            at = skipPast(at + 2, "?>");
        else if (rest.substr(0, 2) == "<!")
            at = skipPast(at + 2, ">");
        else if (rest.substr(0, 2) == "</")
        {
            --depth;
            at = skipPast(at + 2, ">");
        }
        else
        {
            deepest = std::max(deepest, ++depth);
            // The start tag runs to the first '>' outside a quoted attribute value.
            char quote = 0;
            for (++at; at < text.size(); ++at)
            {
                const char c = text[at];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    if (text[at - 1] == '/')
                        --depth;
                    ++at;
                    break;
                }
            }
        }
    }
    return deepest;
}

std::unique_ptr<juce::XmlElement> parseOwnDocument(std::string_view utf8Text)
{
    if (hasDeclarations(utf8Text) || nestingDepth(utf8Text) > maxDocumentNesting)
        return nullptr;
    const auto valid = repairedUtf8(utf8Text);
    return juce::parseXML(juce::String::fromUTF8(valid.data(), static_cast<int>(valid.size())));
}

std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (readLittleEndian32(bytes) != xmlBlockMagic)
        return nullptr;
    // The length is a signed 32-bit count, as the framework reads it.
    const auto declaredLength = static_cast<std::int32_t>(readLittleEndian32(bytes + 4));
    if (declaredLength <= 0)
        return nullptr;
    const auto length = static_cast<std::size_t>(std::min(declaredLength, sizeInBytes - 8));
    std::string_view text(reinterpret_cast<const char*>(bytes + 8), length);
    // The framework's writer ends the text with a zero byte; a reader stops there too.
    text = text.substr(0, text.find('\0'));
    return parseOwnDocument(text);
}

const juce::XmlElement* firstChildElement(const juce::XmlElement& element)
{
    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
            return child;
    return nullptr;
}
} // namespace kelvarin
