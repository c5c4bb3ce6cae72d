#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvarin
{
// The range of a parameter in its own units and the value that stands in for one that is not a
// number. A host, a damaged project or a broken restore can leave any float in a parameter;
// audio code only ever sees a finite value inside the range.
struct ValueRange
{
    float minimum = -std::numeric_limits<float>::max();
    float maximum = std::numeric_limits<float>::max();
    float fallback = 0.0f;

    float apply(float value) const
    {
        if (!std::isfinite(value))
            return fallback;
        return std::clamp(value, minimum, maximum);
    }
};

// Truncation toward zero, saturated to the int range, so that no float can make the
// conversion undefined; NaN reads 0.
inline int truncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    constexpr float limit = 2147483520.0f; // the largest float below 2^31
    return static_cast<int>(std::clamp(value, -limit, limit));
}

// A parameter resolved once and read per block, always finite and inside its range.
struct LiveValue
{
    const std::atomic<float>* source = nullptr;
    ValueRange range;

    float get() const
    {
        return source != nullptr ? range.apply(source->load(std::memory_order_relaxed)) : 0.0f;
    }
    bool on() const { return get() > 0.5f; }
    int asInt() const { return truncateToInt(get()); }
};

// Read access to the host parameters from the audio code. Each entry pairs a parameter ID
// with the framework's live value and the parameter's range. A missing ID reads as 0, so code
// that asks for a parameter that does not exist degrades instead of failing.
class LiveValues
{
public:
    struct Entry
    {
        const char* id;
        const std::atomic<float>* value;
        ValueRange range;
    };

    // Without a range a value is only kept finite (a non-finite one reads 0).
    void add(const char* id, const std::atomic<float>* value, ValueRange range = {})
    {
        entries.push_back({id, value, range});
    }

    // Resolves an ID once; the source is stable for the lifetime of the table owner. Unknown IDs
    // resolve to a value that always reads 0.
    LiveValue resolve(const char* id) const
    {
        for (const auto& e : entries)
            if (std::strcmp(e.id, id) == 0)
                return {e.value, e.range};
        return {};
    }

    float read(const char* id) const { return resolve(id).get(); }
    bool readBool(const char* id) const { return resolve(id).on(); }
    int readInt(const char* id) const { return resolve(id).asInt(); }

    std::size_t size() const { return entries.size(); }
    const std::vector<Entry>& all() const { return entries; }

private:
    std::vector<Entry> entries;
};
} // namespace kelvarin
