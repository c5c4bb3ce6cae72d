#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"
#include "eq/EqPoint.h"

#include <array>
#include <atomic>

namespace kelvarin
{
// What the dynamic EQ and the corrector did in the last block, published by the audio thread
// as single atomic words for the editor and offline tools. Every value is finite.
struct DynamicEqDisplay
{
    // The dynamic EQ's cut summed over its points, weighted by its current wet amount, dB.
    std::atomic<float> eqCutDb{0.0f};
    // The share of that cut each reference lane asked for (point envelopes), dB.
    std::array<std::atomic<float>, numLanes> laneReductionDb{};
    // The corrector's reduction per lane, summed over its bands and weighted by its wet, dB.
    std::array<std::atomic<float>, numLanes> correctorLaneCutDb{};
    // The corrector's cut per lane band as its sections apply it (dB, positive) and its
    // effective wet amount, for the EQ graph's action curve.
    std::array<std::atomic<float>, numLaneBands> correctorBandCutDb{};
    std::atomic<float> correctorWet{0.0f};
    // The dynamic EQ's current points (frequency, gain, Q) and effective wet amount.
    std::array<std::atomic<float>, numEqPoints * 3> points{};
    std::atomic<float> wet{0.0f};
    // The budget scale of the last control step (1: nothing held back).
    std::atomic<float> budget{1.0f};
    // A reference with audible audio reached the dynamic EQ.
    std::atomic<bool> referenceReceived{false};
    // The adaptive conflict per spectral band and the reference's band energies it came from.
    std::array<std::atomic<float>, numSpectrumBands> conflict{};
    std::array<std::atomic<float>, numSpectrumBands> referenceEnergy{};
    // EQ learning: running, and how far (0..1; 0 while learned zones are off).
    std::atomic<bool> learningActive{false};
    std::atomic<float> learningProgress{0.0f};

    EqPoint point(int index) const
    {
        const auto i = static_cast<std::size_t>(index * 3);
        return {points[i].load(std::memory_order_relaxed), points[i + 1].load(std::memory_order_relaxed),
                points[i + 2].load(std::memory_order_relaxed)};
    }
};
} // namespace kelvarin
