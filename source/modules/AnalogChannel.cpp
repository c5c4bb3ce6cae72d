/*
 * Runs one rate's console sound. prepare and setSettings fix the coefficients and control targets;
 * tick and process then glide four controls towards their targets, update the level follower and
 * run the active model, crossfading linearly when the effective model changes. Settled flags and a
 * generation counter let the per-sample path skip work. Once the glides stop moving bits and a
 * frame model (index below 5) stands alone at full weight, process hands the rest of a block to a
 * tight loop over its cached shape. The tube and dual-valve models keep their own state, while
 * each frame model has one state and one shape cache.
 */
#include "modules/AnalogChannel.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "modules/ConsoleFrameKernel.h"
#include "modules/ConsoleShapers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvarin
{
double AnalogChannel::channelVariation(int channel)
{
    // Channels 1..128 are hashed to 0..65535; channel 0 or below and channels past 128 take fixed
    // values. The scale maps h to about -1..+1 and then to ±0.01, e.g. h = 40503 gives about
    // 0.00236.
    std::uint32_t h = 7100;
    if (channel <= 0)
        h = 40503;
    else if (channel <= 128)
        h = (static_cast<std::uint32_t>(channel) * 2654435761u) >> 16;
    return (h / 32767.5 - 1.0) * 0.01;
}

void AnalogChannel::prepare(double rate, const ConsoleSettings& s)
{
    // Coefficients come first so that setSettings and reset below work at this rate. reset comes
    // last so every glide and weight lands on the targets setSettings has just set.
    smoothing = glideCoefficient(0.02, rate);
    weightStep = 1.0 / (0.02 * rate);
    followerAttack = decayCoefficient(0.002, rate);
    followerRelease = decayCoefficient(0.09, rate);
    frameCoefficients = ConsoleFrameCoefficients::forRate(rate);
    tube.prepare(rate);
    dualValve.prepare(rate);
    setSettings(s);
    reset();
}

void AnalogChannel::setSettings(const ConsoleSettings& s)
{
    settings = s;
    // A new effective model restarts the weight ramps. The bitwise compare restarts the glides
    // only when a target really changed, so resending the same settings each block keeps the
    // settled fast path.
    const int model = effectiveConsoleModel(s);
    if (model != activeModel)
        weightsSettled = false;
    activeModel = model;
    const double before[4] = {driveTarget, characterTarget, flavourTarget, variationTarget};
    driveTarget = std::clamp(static_cast<double>(s.drive), 0.0, 1.0);
    characterTarget = std::clamp(static_cast<double>(s.character), 0.0, 1.0);
    flavourTarget = s.profile == 0 ? 1.0 : 0.0;
    variationTarget = s.variation ? channelVariation(s.channel) : 0.0;
    const double after[4] = {driveTarget, characterTarget, flavourTarget, variationTarget};
    if (std::memcmp(before, after, sizeof before) != 0)
        controlsSettled = false;
}

void AnalogChannel::glideControls()
{
    const double before[4] = {drive, character, flavour, variation};
    // Each control moves a fixed fraction of the remaining distance per sample, until the step
    // rounds to no change in the stored bits.
    drive += (driveTarget - drive) * smoothing;
    character += (characterTarget - character) * smoothing;
    flavour += (flavourTarget - flavour) * smoothing;
    variation += (variationTarget - variation) * smoothing;
    const double after[4] = {drive, character, flavour, variation};
    // A step that moves nothing moves nothing again until a target changes.
    if (std::memcmp(before, after, sizeof before) == 0)
        controlsSettled = true;
    else
        ++controlsGeneration;
}

void AnalogChannel::takeTargets()
{
    drive = driveTarget;
    character = characterTarget;
    flavour = flavourTarget;
    variation = variationTarget;
    // The generation bump makes shapeOf recheck its caches, and the weights become one-hot on the
    // active model. Both settled flags stay false so the next tick confirms them: it finds nothing
    // to move and sets them.
    ++controlsGeneration;
    controlsSettled = false;
    weights.fill(0.0);
    weights[static_cast<size_t>(activeModel)] = 1.0;
    weightsSettled = false;
}

void AnalogChannel::reset()
{
    takeTargets();
    for (int m = 0; m < 5; ++m)
        clearModel(m);
    tube.reset();
    dualValve.reset();
    follower = 0.0;
    measure = 0.0f;
}

void AnalogChannel::clearModel(int m)
{
    if (m < 5)
        frames[static_cast<size_t>(m)] = {};
    else if (m == tube737Model)
        tube.reset();
    else
        dualValve.reset();
}

double AnalogChannel::runFrame(const ConsoleFrameShape& shape, int model, float& left, float& right,
                               int numChannels)
{
    // Maps the follower level into 0..1, e.g. a follower of 1.0 gives q = 0.5.
    const double q = follower / (follower + 1.0);
    auto& state = frames[static_cast<size_t>(model)];
    double distortion = 0.0;
    if (numChannels > 1)
    {
        double l = left, r = right;
        tickConsoleFramePair(state, frameCoefficients, shape, l, r, q, distortion);
        left = static_cast<float>(l);
        right = static_cast<float>(r);
        // Halved for the pair, the same scaling process applies in its stereo loop.
        return distortion * 0.5;
    }
    left = static_cast<float>(tickConsoleFrame(state, 0, frameCoefficients, shape, left, q, distortion));
    return distortion;
}

const ConsoleFrameShape& AnalogChannel::shapeOf(int model, double flavourNow)
{
    // The shape is a function of these four controls alone; the same bits give the same shape.
    ShapeCache& cache = shapes[static_cast<size_t>(model)];
    if (cache.valid && cache.generation == controlsGeneration)
        return cache.shape; // no control has moved since the cache was checked
    const double key[4] = {drive, character, flavourNow, variation};
    const double held[4] = {cache.drive, cache.character, cache.flavour, cache.variation};
    // Otherwise the bit pattern of the controls decides, so a generation bump whose values land on
    // the old bits still reuses the shape.
    if (!cache.valid || std::memcmp(key, held, sizeof key) != 0)
    {
        cache.shape = consoleFrameShape(model, drive, character, flavourNow, variation);
        cache.drive = drive;
        cache.character = character;
        cache.flavour = flavourNow;
        cache.variation = variation;
        cache.valid = true;
    }
    cache.generation = controlsGeneration;
    return cache.shape;
}

double AnalogChannel::tickLegacy(float& left, float& right, int numChannels)
{
    // Only the legacy model's shape follows flavour; every other frame model is shaped with
    // flavour 0.
    return runFrame(shapeOf(legacyModel, flavour), legacyModel, left, right, numChannels);
}

double AnalogChannel::tickModel(int model, float& left, float& right, int numChannels)
{
    return runFrame(shapeOf(model, 0.0), model, left, right, numChannels);
}

double AnalogChannel::runModel(int m, float& left, float& right, int numChannels)
{
    switch (m)
    {
    case legacyModel:
        return tickLegacy(left, right, numChannels);
    case tube737Model:
        tube.tick(left, right, numChannels, drive, character, variation * 0.5);
        return tube.measure();
    case dualValveModel:
        dualValve.tick(left, right, numChannels, drive, character, settings.pentode, settings.triode,
                       settings.parallelSaturation, settings.valveHighPass, settings.valveLowPass,
                       settings.valveAlternate, settings.valveFilter, settings.valveAir);
        return dualValve.measure();
    default:
        return tickModel(m, left, right, numChannels);
    }
}

void AnalogChannel::process(float* left, float* right, std::size_t count, int numChannels, float* measures)
{
    const bool stereo = numChannels > 1 && right != nullptr;
    float spare = 0.0f; // a mono frame's right sample, as tick() takes one
    std::size_t j = 0;
    // Frames go through the full tick() until the weights and glides have settled on a frame
    // model. While the tube or dual-valve model is active, every frame stays on this path.
    for (; j < count && !(weightsSettled && controlsSettled && activeModel < 5); ++j)
    {
        tick(left[j], stereo ? right[j] : spare, numChannels);
        measures[j] = measure;
    }
    if (j == count)
        return;

    // tick() from here on: no glide moves, the active model runs alone, and its shape is the
    // cached one; what is left per frame is the level follower and the model.
    const int model = activeModel;
    // Taken once for the rest of the block: with the controls settled the generation no longer
    // changes, so this reference stays the cached shape.
    const ConsoleFrameShape& shape = shapeOf(model, model == legacyModel ? flavour : 0.0);
    ConsoleFrameState& state = frames[static_cast<size_t>(model)];
    const ConsoleFrameCoefficients c = frameCoefficients;
    if (stereo)
    {
        for (; j < count; ++j)
        {
            float l = left[j], r = right[j];
            makeUsable(l, r);
            const double level = std::max(std::abs(l), std::abs(r));
            // The same usability check, follower step and measure halving that tick() and runFrame
            // apply, without the glide and weight checks.
            follower = level + (follower - level) * (level > follower ? followerAttack : followerRelease);
            const double q = follower / (follower + 1.0);
            double outLeft = l, outRight = r, distortion = 0.0;
            tickConsoleFramePair(state, c, shape, outLeft, outRight, q, distortion);
            left[j] = static_cast<float>(outLeft);
            right[j] = static_cast<float>(outRight);
            measure = static_cast<float>(distortion * 0.5);
            measures[j] = measure;
        }
    }
    else
    {
        for (; j < count; ++j)
        {
            float l = left[j];
            // makeUsable takes two samples; the mono loop passes spare as the unused right one.
            makeUsable(l, spare);
            const double level = std::abs(l);
            follower = level + (follower - level) * (level > follower ? followerAttack : followerRelease);
            const double q = follower / (follower + 1.0);
            double distortion = 0.0;
            left[j] = static_cast<float>(tickConsoleFrame(state, 0, c, shape, l, q, distortion));
            measure = static_cast<float>(distortion);
            measures[j] = measure;
        }
    }
}

void AnalogChannel::tick(float& left, float& right, int numChannels)
{
    // A damaged sample (not finite, or beyond maxSampleMagnitude) is silence to the models.
    makeUsable(left, right);

    if (!controlsSettled)
        glideControls();

    // Linear 20 ms weight ramps. A model that enters from silence starts from cleared state so
    // that a return to an earlier model never replays its stale filter memory. Once the active
    // model is alone at full weight the ramps have nothing left to do until the model changes.
    bool single = true;
    if (!weightsSettled)
    {
        // At 48 kHz weightStep is 1/960, so a full crossfade takes 960 frames. The snaps to
        // exactly 1 and 0 absorb the rounding left by repeated steps, so the ramp can end and set
        // weightsSettled.
        for (int m = 0; m < consoleModelCount; ++m)
        {
            double& w = weights[static_cast<size_t>(m)];
            if (m == activeModel)
            {
                // Only a model entering from weight exactly 0 is cleared; one taken back
                // mid-fade-out keeps its running state.
                if (w == 0.0)
                    clearModel(m);
                w = std::min(1.0, w + weightStep);
                if (1.0 - w < 1e-12)
                    w = 1.0;
                single = single && w == 1.0;
            }
            else if (w > 0.0)
            {
                w = std::max(0.0, w - weightStep);
                if (w < 1e-12)
                    w = 0.0;
                single = single && w == 0.0;
            }
        }
        weightsSettled = single;
    }

    // Updated before any model runs, so runFrame's q already includes this frame's level.
    const double level = numChannels > 1 ? std::max(std::abs(left), std::abs(right)) : std::abs(left);
    follower = level + (follower - level) * (level > follower ? followerAttack : followerRelease);

    if (single)
    {
        measure = static_cast<float>(runModel(activeModel, left, right, numChannels));
        return;
    }

    double sumLeft = 0.0, sumRight = 0.0, sumMeasure = 0.0, sumWeights = 0.0;
    // Each weighted model runs on its own copy of the input frame, and the sums are divided by the
    // total weight, which is not always 1. After a switch while two models sit at 0.5 each, one
    // step later the new model has one step and the other two have 0.5 minus one step, so the
    // total is 1 minus one step.
    for (int m = 0; m < consoleModelCount; ++m)
    {
        const double w = weights[static_cast<size_t>(m)];
        if (w <= 0.0)
            continue;
        float l = left, r = right;
        const double modelMeasure = runModel(m, l, r, numChannels);
        sumLeft += w * l;
        sumRight += w * r;
        sumMeasure += w * modelMeasure;
        sumWeights += w;
    }
    // Only reached when no model has weight, as before prepare, where weightStep is 0: the frame
    // passes unchanged and measure keeps its value.
    if (sumWeights <= 0.0)
        return;
    left = static_cast<float>(sumLeft / sumWeights);
    if (numChannels > 1)
        right = static_cast<float>(sumRight / sumWeights);
    measure = static_cast<float>(sumMeasure / sumWeights);
}
} // namespace kelvarin
