#pragma once

#include <stdexcept>
#include <string>

namespace kelvarin::render
{
// A problem with the user's session (files, parameters, routing) or with writing the result.
// The message is complete and meant for the user as it is.
class RenderError : public std::runtime_error
{
public:
    explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};
} // namespace kelvarin::render
