#pragma once

#include <optional>
#include <string_view>

namespace kelvarin
{
// Reads a whole text as one decimal number, the way a person writes it: an optional sign,
// digits with an optional point and fraction, an optional exponent, nothing else (callers
// trim surrounding spaces first). Independent of the locale the host runs in. A number too
// large for a double reads as an infinity of its sign, one too small as zero; "nan", "inf",
// hexadecimal and trailing letters are not numbers.
std::optional<double> parsePlainNumber(std::string_view text);
} // namespace kelvarin
