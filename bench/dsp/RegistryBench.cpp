// Cost of one block's reference step with a full table: 63 other slots, each with 32 valid
// records of which one is the record stamped at the reader's block start.
#include "group/ReferenceDispatch.h"
#include "group/Registry.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace
{
// With readerBlock this puts the reader's block start at sample 1000 * 128 = 128000.
constexpr int blockSize = 128;
constexpr std::int64_t readerBlock = 1000;

// Fills every slot with 32 records stamped at the end of each block. For slot 3, ahead is 3, so
// blocks run 971..1002 with stamps 124416..128384. In every slot, block 999 carries stamp 128000,
// the reader's start.
std::unique_ptr<Registry> fullRegistry()
{
    auto registry = std::make_unique<Registry>();
    for (int slot = 0; slot < Registry::numSlots; ++slot)
    {
        claimSlot(*registry);
        // Each reference runs a few blocks ahead of the reader, as a pre-rendering host does, so
        // the choice has to look past newer entries.
        const std::int64_t ahead = slot % 8;
        for (std::int64_t block = readerBlock - 32 + ahead; block < readerBlock + ahead; ++block)
        {
            Features f = Features::resetValues(48000.0);
            f.group = 1;
            // Priority cycles 1..4 and role 0..6 across slots, so the readers see a mix.
            f.priority = 1 + slot % 4;
            f.role = slot % 7;
            f.stamp = (block + 1) * blockSize;
            f.valid = true;
            for (int j = 0; j < numSpectrumBands; ++j)
                f.spectrum[j] = static_cast<float>(j + slot);
            publish(*registry, slot, f);
        }
    }
    return registry;
}

// Sums one field per call so the dispatch calls have an observable effect; clearing is a no-op.
struct CountingSink : ReferenceSink
{
    double sum = 0.0;
    void addBassReference(const Features&, const Features& r) override { sum += r.bandPower[0]; }
    void addEqReference(const Features&, const Features& r) override { sum += r.spectrum[3]; }
    void clearEqReferences() override {}
};

void collectWithPlainConsumer(benchmark::State& state)
{
    auto registry = fullRegistry();
    const std::int64_t start = readerBlock * blockSize;
    int chosen = 0;
    for (auto _ : state)
    {
        chosen = 0;
        // Slot 0 reads; chosen is reset each pass, so the counter reports the count from the last
        // pass.
        forEachReference(*registry, 0, 48000.0, start, [&](const Features& f) {
            chosen += 1;
            benchmark::DoNotOptimize(f.stamp);
        });
    }
    state.counters["references"] = chosen;
}
BENCHMARK(collectWithPlainConsumer);

void collectReferencesThroughDispatch(benchmark::State& state)
{
    auto registry = fullRegistry();
    const std::int64_t start = readerBlock * blockSize;
    CountingSink sink;
    ReferenceContext context;
    context.priority = 2;
    context.dynamicOn = true;
    context.eqSpace = eqFocusMid;
    ReferenceDispatch dispatch;
    const Features own = Features::resetValues(48000.0);
    for (auto _ : state)
    {
        // Restarted each iteration with the same context, so every pass starts from the same
        // dispatch state.
        dispatch.begin(context, own, sink);
        collectReferences(*registry, 0, 48000.0, start, dispatch);
        benchmark::DoNotOptimize(sink.sum);
    }
    state.counters["higher"] = dispatch.higherCount();
}
BENCHMARK(collectReferencesThroughDispatch);

void publishValidRecord(benchmark::State& state)
{
    auto registry = fullRegistry();
    Features f = Features::resetValues(48000.0);
    f.valid = true;
    std::int64_t stamp = 0;
    for (auto _ : state)
    {
        // Each publish into slot 5 carries a stamp one block later than the last, starting at 128.
        f.stamp = (stamp += blockSize);
        publish(*registry, 5, f);
    }
}
BENCHMARK(publishValidRecord);
} // namespace
