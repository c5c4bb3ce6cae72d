/*
 * Byte-level UTF-8 helpers for stored instance names. Two prefix cutters only ever cut in front of
 * a lead byte. A case folder decodes each well-formed sequence, maps its code point through a
 * fixed table and re-encodes it. Nothing depends on the locale or on a library's Unicode data, so
 * the same input gives the same bytes everywhere.
 */
#include "group/Utf8Text.h"

#include <cstdint>

namespace kelvarin
{
namespace
{
// A byte of the form 10xxxxxx, which can only follow a lead byte.
bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0u) == 0x80u;
}

// Length of the well-formed sequence starting at `position` and its code point, or 0 when
// the bytes there do not form one.
std::size_t decode(std::string_view text, std::size_t position, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80u)
    {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0u) == 0xC0u)
    {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    }
    else if ((lead & 0xF0u) == 0xE0u)
    {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    }
    else if ((lead & 0xF8u) == 0xF0u)
    {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    }
    else
    {
        return 0;
    }
    // A sequence cut short by the end of the text is malformed rather than read past the end.
    if (position + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[position + i]);
        if (!isContinuation(byte))
            return 0;
        value = (value << 6) | (byte & 0x3Fu);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it is
    // malformed. Surrogate halves and values past 0x10FFFF are rejected too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// Inverse of decode for the values lowerCase returns. Each fold here keeps or shortens the byte
// length (0x130 goes from two bytes to one), so the reserve in toLowerUtf8 always suffices.
void encode(char32_t codePoint, std::string& out)
{
    if (codePoint < 0x80)
    {
        out += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

char32_t lowerCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    if (c < 0xC0)
        return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20; // Latin-1 capitals (not the multiplication sign)
    // Checked before the even-capital range below, which would otherwise map 0x130 to 0x131.
    if (c == 0x130)
        return U'i'; // capital I with dot above
    if (c == 0x178)
        return 0xFF; // Y with diaeresis, whose small form lives in Latin-1
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c & 1u) == 0 ? c + 1 : c; // Latin Extended-A pairs, capital even
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1u) == 1 ? c + 1 : c; // Latin Extended-A pairs, capital odd
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 0x20; // Greek capitals
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20; // Cyrillic basic capitals
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50; // Cyrillic capitals with marks
    return c;
}
} // namespace

std::string_view utf8PrefixBytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // E.g. bytes 61 C3 A9 with maxBytes 2: text[2] is a continuation byte, so cut backs off to 1
    // and only the first byte stays. A character ending exactly at maxBytes is kept, because only
    // the byte after the cut is tested.
    std::size_t cut = maxBytes;
    // Back off over continuation bytes so the cut lands in front of a character's lead byte.
    while (cut > 0 && isContinuation(static_cast<unsigned char>(text[cut])))
        --cut;
    return text.substr(0, cut);
}

std::string_view utf8PrefixCharacters(std::string_view text, std::size_t maxCharacters)
{
    std::size_t characters = 0;
    for (std::size_t position = 0; position < text.size(); ++position)
    {
        if (isContinuation(static_cast<unsigned char>(text[position])))
            continue;
        // Reached at the lead byte of character maxCharacters + 1. Stray continuation bytes count
        // with the character before them, and maxCharacters 0 gives an empty view for any
        // non-empty text.
        if (characters == maxCharacters)
            return text.substr(0, position);
        ++characters;
    }
    return text;
}

std::string toLowerUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size())
    {
        char32_t codePoint = 0;
        const auto length = decode(text, position, codePoint);
        // A malformed byte is copied and the scan moves on by one byte, so the next well-formed
        // sequence is still found.
        if (length == 0)
        {
            out += text[position];
            ++position;
            continue;
        }
        encode(lowerCase(codePoint), out);
        position += length;
    }
    return out;
}
} // namespace kelvarin
