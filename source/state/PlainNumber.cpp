/*
 * Parses a whole text as a decimal number, independent of locale. A hand-written scan checks the
 * grammar and notes where the first significant digit sits; std::from_chars then converts the
 * unsigned part after any sign. When from_chars reports the value out of range, that magnitude
 * plus the exponent chooses infinity or zero. The sign is applied last.
 */
#include "state/PlainNumber.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace kelvarin
{
namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

std::optional<double> parsePlainNumber(std::string_view text)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::size_t mantissaStart = at;

    // Decimal magnitude of the mantissa's first significant digit, to tell an overflow from an
    // underflow when the value does not fit a double.
    long magnitude = 0;
    // magnitude is the power of ten of 0.d: "123.4" gives 3, "0.005" gives -2, and leading zeros
    // count for nothing.
    bool significant = false;
    std::size_t digits = 0;
    for (; at < text.size() && isDigit(text[at]); ++at, ++digits)
        if (significant || text[at] != '0')
        {
            significant = true;
            ++magnitude;
        }
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && isDigit(text[at]); ++at, ++digits)
            if (!significant)
            {
                if (text[at] != '0')
                    significant = true;
                else
                    --magnitude;
            }
    // A text with no mantissa digit, such as "+", "." or "e5", is no number.
    if (digits == 0)
        return std::nullopt;

    long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
    {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        std::size_t exponentDigits = 0;
        for (; at < text.size() && isDigit(text[at]); ++at, ++exponentDigits)
            if (exponent < 100000)
                exponent = exponent * 10 + (text[at] - '0');
        if (exponentDigits == 0)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Anything left over, such as a space, a letter or the x of "0x1", rejects the text.
    if (at != text.size())
        return std::nullopt;

    double value = 0.0;
    const char* first = text.data() + mantissaStart;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // "1e400": 1 + 400 > 0 gives infinity; "1e-400": 1 - 400 < 0 gives zero; "-1e400" ends as
    // minus infinity.
    if (error == std::errc::result_out_of_range)
        value = significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}
} // namespace kelvarin
