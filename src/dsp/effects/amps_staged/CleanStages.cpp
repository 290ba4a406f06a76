/*
 * Sets up and runs a chain of clipping preamp, multiband stage, tone stack, power stage and
 * transformer. init() sets the fixed voicing and everything that depends on the sample rate; the
 * knob setters fill in the tone filters and the drive, so owners need both. front() and then
 * back() process one channel, and the twin forms take two channels through the same steps, each
 * with its own state. A change to a single form therefore has to be repeated in its twin.
 */
#include "dsp/effects/amps_staged/CleanStages.h"

namespace Staged {

namespace {

// Knob positions for the five-row tables: row i of a table belongs to position i, so the row
// counts must match. In the tables with gains, the middle row has 0 dB, which leaves those
// sections flat at knob 0.5.
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace bass {
// Columns are gain in dB, frequency in Hz and the section's shape value.
constexpr double ls[][3] = {{-12.5, 250, 2.6}, {-8.2, 195, 2.5}, {0, 85, 2}, {5.8, 85, 2}, {8.2, 78, 2.1}};
constexpr double pk[][3] = {{3.5, 590, 0.8}, {2.5, 540, 0.9}, {0, 400, 0.8}, {-1.5, 400, 0.8}, {-1.85, 400, 0.8}};
} // namespace bass

namespace mid {
constexpr double aLs[][2] = {{-1.2, 240}, {-0.8, 220}, {0, 200}, {0.6, 200}, {0.9, 200}};
constexpr double aPk[][3] = {{-8.4, 525, 1.25}, {-5, 530, 1.05}, {0, 538, 0.7}, {2.6, 538, 0.7}, {3.6, 538, 0.7}};
constexpr double aHs[][2] = {{-0.5, 1000}, {-0.35, 1500}, {0, 1500}, {0.3, 1500}, {0.4, 1500}};
// Branch B's shelves have no gain table, only moving frequencies; setMiddle() holds their gain at
// 0 dB.
constexpr double bLsHz[] = {240, 220, 200, 200, 200};
constexpr double bPk[][3] = {{-8.5, 525, 1.25}, {-5, 530, 1}, {0, 527, 0.7}, {2.7, 527, 0.7}, {3.6, 525, 0.6}};
constexpr double bHsHz[] = {1000, 1500, 1500, 1500, 1500};
} // namespace mid

namespace treble {
constexpr double hsA[][3] = {{-16, 1350, 2.5}, {-8, 1000, 2.5}, {0, 600, 4}, {2.4, 400, 4.5}, {4.4, 450, 4.5}};
constexpr double pk[][3] = {{3.5, 500, 0.75}, {2.2, 500, 0.75}, {0, 450, 1}, {-1.6, 360, 1}, {-1.6, 360, 1}};
constexpr double ls[][3] = {{1.1, 750, 4.5}, {0.6, 750, 4.5}, {0, 450, 4}, {-0.4, 400, 4}, {-1, 450, 4}};
constexpr double hsBGain[] = {-1.5, -0.7, 0, 0.7, 1.3};
} // namespace treble

// The points lie closer together at the low end, where the level changes fastest: 38 dB over the
// first tenth of the knob, but 3 dB over the last quarter.
constexpr double kVolumePts[] = {0, 0.1, 0.25, 0.5, 0.75, 1};
constexpr double kVolumeDb[] = {-50, -12, -3, 0, 3, 6};

// Both preamp stages take this one clipper; wide::plainPair() has passes for equal clippers that
// hold fewer registers.
constexpr RationalClipper kPreClip =
    RationalClipper::general(0.4f, 0.099999994f, 1.f, 0.099999994f, -0.5f, 0.100000024f, 1.f, 0.100000024f);

} // namespace

void CleanStages::init(float rate)
{
    preHpIn.setHPF(10.f);
    preShelves.set({{Kind::LS, -5.f, 110.f, 3.f}, {Kind::LS, -6.f, 30.f, 2.5f}});
    preSection.setFactor(F);
    // Both stages invert; the preamp as a whole keeps the polarity.
    stage1.r = kPreClip;
    stage1.gOut = -1.f;
    stage2.r = kPreClip;
    // The same inversion at -12 dB.
    stage2.gOut = -0.25118864f;
    stage2.alpha = sectionCoef(0.001f, F, rate);
    preHpOut.setHPF(10.f);
    mb.setSplit(8000.f, 100.f, 0.7f);
    // Bands 0 and 1 both work on the mid band, as expander and then compressor; band 2 compresses
    // the low band. The high band gets no gain law.
    mb.band[0].setTimes(0.003f, 0.015f, rate);
    mb.band[0].ratio = 1.f;
    mb.band[0].setKnee(-40.f, 1.f);
    mb.band[1].setTimes(0.001f, 0.03f, rate);
    // A slope of 1 - 1/1.5 takes 1 dB off for each 3 dB above the knee; the make-up then adds 1
    // dB.
    mb.band[1].ratio = 1.5f;
    mb.band[1].setKnee(-20.f, 1.f);
    mb.band[1].makeUp = 1.1220185f;
    mb.band[2].setTimes(0.01f, 0.1f, rate);
    // At ratio 1 and make-up 1 the low band's factor is 1, so only the mid compressor changes the
    // level.
    mb.band[2].ratio = 1.f;
    mb.band[2].setKnee(-26.020601f, 1.f);
    mb.band[2].makeUp = 1.f;
    mb.enabled[0] = false;
    mb.enabled[1] = mb.enabled[2] = true;
    stack.fixed.set({{Kind::LS, 7.f, 120.f, 3.f},
                     {Kind::HS, -7.f, 280.f, 3.5f},
                     {Kind::HS, 15.f, 1150.f, 3.f},
                     {Kind::PK, -0.6f, 570.f, 1.5f}});
    bright.set({{Kind::HS, 3.f, 2100.f, 1.9f}});
    powerSection.setFactor(F);
    push.setCurveInfo(50.f, 50.f);
    push.setPreGainConst(0.5011872f);
    push.setPostGainConst(1.7782794f);
    push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
    push.setBiasLimit(0.25f);
    push.setDynamicBiasGain(-0.8f);
    // This filter runs on the raised samples, F for each input sample, so its frequency is divided
    // by F to keep the cut at 10 Hz.
    powerInnerHp.setHPF(10.f / F);
    powerOutHp.setHPF(10.f);
    transformer.setShape(3.f, 0.4f);
    transformer.setDelayForRate(rate);
}

// Clears signal history only; the settings made by init() and the knob setters stay.
void CleanStages::clear()
{
    preHpIn.clearState();
    preShelves.clear();
    preSection.clear();
    stage1.env = stage2.env = 0.f;
    preHpOut.clearState();
    mb.clear();
    stack.clear();
    bright.clear();
    powerSection.clear();
    push.reset();
    powerInnerHp.clearState();
    powerOutHp.clearState();
    transformer.clear();
}

void CleanStages::front(const float* in, float* x, int n)
{
    line(in, x, n, preHpIn, preShelves);
    preamp(x, n);
}

void CleanStages::preamp(float* x, int n)
{
    preSection.process(x, x, n, [this](float* w, int m) { preampPass(w, m); });
    // The multiband stage runs preHpOut in its splitting loop, ahead of the first low-pass, so the
    // filter must not be applied here as well.
    mb.process(preHpOut, x, n);
}

// No beta is set on the preamp's stages: they stay idle, plain clippers whose envelopes are
// never stepped.
void CleanStages::preampPass(float* w, int m)
{
    if (stage1.idle() && stage2.idle())
        plainPair(w, m, stage1, stage2, preHint);
    else
        shiftedPair(w, m, stage1, stage2);
}

void CleanStages::preampPassTwin(CleanStages& o, float* wa, float* wb, int m)
{
    // All four stages must be idle for the plain path; a single active one sends both channels
    // through the shifted form.
    if (stage1.idle() && stage2.idle() && o.stage1.idle() && o.stage2.idle()) {
        plainPair(wa, m, stage1, stage2, preHint);
        plainPair(wb, m, o.stage1, o.stage2, o.preHint);
    } else {
        shiftedPairTwin(wa, stage1, stage2, wb, o.stage1, o.stage2, m);
    }
}

void CleanStages::back(float* x, int n)
{
    if (brightOn)
        // The bright shelf in the stack's line.
        line(x, x, n, stack, bright);
    else
        stack.process(x, n);
    // The push-pull pass borrows the section's own scratch buffer while it works on the raised
    // samples.
    powerSection.process(x, x, n,
                         [this](float* w, int m) { pushPullHp(w, powerSection.scratch(), m, push, powerInnerHp); });
    powerOutHp.HPF_Process(x, x, n);
    transformer.process(x, x, n);
}

void CleanStages::frontTwin(CleanStages& o, const float* inA, float* x, const float* inB, float* y, int n)
{
    lineTwin(inA, x, inB, y, n, stages(preHpIn, preShelves), stages(o.preHpIn, o.preShelves));
    preSection.processTwin(o.preSection, x, x, y, y, n,
                           [&](float* wa, float* wb, int m) { preampPassTwin(o, wa, wb, m); });
    mb.processTwin(o.mb, preHpOut, o.preHpOut, x, y, n);
}

void CleanStages::backTwin(CleanStages& o, float* x, float* y, int n)
{
    if (brightOn && o.brightOn) {
        // The bright shelf in the stack's line.
        lineTwin(x, x, y, y, n, stages(stack, bright), stages(o.stack, o.bright));
    } else {
        // With the shelf on in one channel or neither, the stacks still run together, and each
        // shelf follows on its own channel only.
        bankTwin(stack, x, o.stack, y, n);
        if (brightOn) bright.process(x, n);
        if (o.brightOn) o.bright.process(y, n);
    }
    powerSection.processTwin(o.powerSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
        pushPullHpTwin(wa, powerSection.scratch(), push, powerInnerHp, wb, o.powerSection.scratch(), o.push,
                       o.powerInnerHp, m);
    });
    hpTwin(powerOutHp, x, o.powerOutHp, y, n);
    TransformerStage::processTwin(transformer, x, x, o.transformer, y, y, n);
}

// Volume sets the level into the push-pull stage, so it changes the amount of clipping as well as
// the loudness. 0.5 gives 0 dB, and 0 gives -50 dB rather than silence.
void CleanStages::setVolume(float v) { push.setPreGain(gain(map(v, kVolumePts, kVolumeDb))); }

void CleanStages::setBass(float b)
{
    stack.bass.set({tri(Kind::LS, b, kP5, bass::ls), tri(Kind::PK, b, kP5, bass::pk)});
    stack.bassGain = 1.f;
}

void CleanStages::setMiddle(float m)
{
    using namespace mid;
    stack.branchA.set({pair(Kind::LS, m, kP5, aLs, 2.2f), tri(Kind::PK, m, kP5, aPk), pair(Kind::HS, m, kP5, aHs, 2.2f)});
    // Only the peak shapes branch B, but the 0 dB shelves give it three sections like branch A;
    // the two-row pass in wave steps both rows with one length.
    stack.branchB.set({{Kind::LS, 0.f, map(m, kP5, bLsHz), 2.2f}, tri(Kind::PK, m, kP5, bPk),
                       {Kind::HS, 0.f, map(m, kP5, bHsHz), 2.2f}});
    stack.gainA = stack.gainB = 1.f;
}

void CleanStages::setTreble(float r)
{
    using namespace treble;
    // At r = 0.25, for example, the first shelf is -8 dB at 1000 Hz and the last -0.7 dB at its
    // fixed 5000 Hz.
    stack.treble.set({tri(Kind::HS, r, kP5, hsA), tri(Kind::PK, r, kP5, pk), tri(Kind::LS, r, kP5, ls),
                      {Kind::HS, map(r, kP5, hsBGain), 5000.f, 2.5f}});
    stack.trebleGain = 1.f;
    // The stack also takes the knob value itself, beside the filters derived from it, so both must
    // come from the same r.
    stack.setTreble(r);
}

} // namespace Staged
