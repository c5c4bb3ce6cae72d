#pragma once

namespace kelvarin
{
// One stereo sample frame on its way through the sample loops (a mono bus uses `l` only).
struct Frame
{
    float l = 0.0f, r = 0.0f;

    void mixToward(const Frame& wet, float amount)
    {
        l += (wet.l - l) * amount;
        r += (wet.r - r) * amount;
    }

    Frame operator-(const Frame& other) const { return {l - other.l, r - other.r}; }
    Frame scaled(double gain) const { return {static_cast<float>(l * gain), static_cast<float>(r * gain)}; }
};

// The modules take their samples by reference and store them one float at a time. Read back
// as one 8-byte pair, as the compiler likes to do with a Frame in memory, the load stalls on
// those two stores; so a module works on two separate variables and a Frame never has its
// address taken.
template <typename Process> inline Frame through(const Frame& f, Process&& process)
{
    float l = f.l, r = f.r;
    process(l, r);
    return {l, r};
}
} // namespace kelvarin
