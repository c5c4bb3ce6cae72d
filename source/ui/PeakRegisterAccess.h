#pragma once

namespace kelvarin_ui
{
// The processor's display peak registers as the editor sees them: nine held maxima the audio
// thread raises, each read and cleared by index.
class PeakRegisterAccess
{
public:
    virtual ~PeakRegisterAccess() = default;
    virtual float read(int index) const = 0;
    virtual void clear(int index) = 0;
};
} // namespace kelvarin_ui
