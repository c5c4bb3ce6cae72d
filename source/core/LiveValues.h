#pragma once

#include <atomic>
#include <cstring>
#include <vector>

namespace kelvarin
{
// Read access to the host parameters from the audio code. Each entry pairs a parameter ID
// with the framework's live value. A missing ID reads as 0, so code that asks for a
// parameter that does not exist degrades instead of failing.
class LiveValues
{
public:
    struct Entry
    {
        const char* id;
        const std::atomic<float>* value;
    };

    void add(const char* id, const std::atomic<float>* value) { entries.push_back({id, value}); }

    // Resolves an ID once; the returned pointer is stable for the lifetime of the table owner.
    // Unknown IDs resolve to a value that always reads 0.
    const std::atomic<float>* find(const char* id) const
    {
        for (const auto& e : entries)
            if (std::strcmp(e.id, id) == 0)
                return e.value;
        return &zero();
    }

    float read(const char* id) const { return find(id)->load(std::memory_order_relaxed); }
    bool readBool(const char* id) const { return read(id) > 0.5f; }
    int readInt(const char* id) const { return static_cast<int>(read(id)); }

    std::size_t size() const { return entries.size(); }
    const std::vector<Entry>& all() const { return entries; }

private:
    static const std::atomic<float>& zero()
    {
        static const std::atomic<float> z{0.0f};
        return z;
    }

    std::vector<Entry> entries;
};

// A parameter resolved once and read per block.
struct LiveValue
{
    const std::atomic<float>* source = nullptr;

    float get() const { return source != nullptr ? source->load(std::memory_order_relaxed) : 0.0f; }
    bool on() const { return get() > 0.5f; }
    int asInt() const { return static_cast<int>(get()); }
};
} // namespace kelvarin
