#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvarin
{
// The longest prefix of `text` of at most `maxBytes` bytes that does not cut a multi-byte
// character in half, so a stored name always stays valid UTF-8.
std::string_view utf8PrefixBytes(std::string_view text, std::size_t maxBytes);

// The first `maxCharacters` characters (code points) of `text`.
std::string_view utf8PrefixCharacters(std::string_view text, std::size_t maxCharacters);

// Lower case for the letters of the Latin, Greek and Cyrillic alphabets, everything else
// unchanged. Deterministic and locale-free: every instance of every process folds a name the
// same way, whatever locale the host runs in. Malformed bytes pass through as they are.
std::string toLowerUtf8(std::string_view text);
} // namespace kelvarin
