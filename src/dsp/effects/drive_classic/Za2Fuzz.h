/*
 * Declares a fuzz frame and four pedals that plug into it. The base owns the audio path, from
 * in-place pre filters through an oversampled clipper to post filters and a smoothed level. A
 * pedal supplies the filters and can bend the path through the two envelope curves or a clipper of
 * its own.
 */
#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

// Common frame of the ZA2 fuzz pedals: volume, gain-type knob and a three-position sag switch
// around a 2x oversampled asymmetric soft clipper whose operating point follows the envelope.
class Za2FuzzBase : public RuveDriveChain {
public:
    void onSampleRateChanged() override;
    // The sag switch, parameter 2 of every pedal of the family.
    static constexpr float kSagValues[] = {0.f, 0.5f, 1.f};
    static constexpr DSPLib::ParamSpec sagSwitch() { return DSPLib::choice(L"2", 0.f, kSagValues); }
    // Clears the signal memories; the output level fades in again from 0.
    void reset() override;

    int sag() const { return m_sag; }
    float levelTarget() const { return m_levelTarget; }
    float drive() const { return m_G; }
    // Splits halfway between the stored values, so a slightly inexact 0.5 still reads as 1; the
    // edges 0.25 and 0.75 belong to the higher position.
    static int decodeSag(float v) { return v < 0.25f ? 0 : (v < 0.75f ? 1 : 2); }
    // The volume law in dB; s is the slope factor of the top segment.
    static float volumeDb(float v, float s);

protected:
    // Settings of one sag position: offset is subtracted before the clipper, drive multiplies m_G,
    // output scales the finished signal, and envGain scales the envelope before the curves see it.
    struct SagRow {
        float offset, drive, output, envGain;
    };
    explicit Za2FuzzBase(std::span<const DSPLib::ParamSpec> table) : RuveDriveChain(table) {}
    std::wstring paramText(int index, float value) const override;

    virtual void designFixed() = 0;
    virtual void preFilters(float* x, int n) = 0;
    virtual void postFilters(float* x, int n) = 0;
    // Both curves get the scaled envelope, which is 0 or more, and must give steady answers within
    // a block, since kernel also evaluates them at 0 to find the clipper's resting output. This
    // result is smoothed; that of negativeShift acts at once.
    virtual float offsetCurve(float) const { return 0.f; }
    virtual float negativeShift(float) const { return 0.f; }
    virtual const wchar_t* sagText(int sag) const;
    // The family's soft clipper; the octave fuzz has its own.
    virtual float clipSample(float y, float tNeg) const {
        // Past a knee the excess d becomes d / (1 + k d), which starts at slope 1 and approaches 1
        // / k: with m_tPos 0.5 and m_kPos 2, y = 1 gives 0.75 and the ceiling is 1. A negative k
        // would let the divisor reach zero.
        if (y > m_tPos) return m_tPos + (y - m_tPos) / (m_kPos * (y - m_tPos) + 1.f);
        if (y < tNeg) return tNeg + (y - tNeg) / (1.f - m_kNeg * (y - tNeg));
        return y;
    }
    void kernel(const float* in, float* out, int n) override;
    void setSagRow(const SagRow& r) { m_row = r; }

    bool m_followsEnvelope = true;
    bool m_invert = false;
    float m_G = 1.f; // pre-multiplier of the clipper
    float m_tPos = 0.f, m_kPos = 1.f, m_tNeg = 0.f, m_kNeg = 1.f, m_post = 1.f;
    int m_sag = 0;
    SagRow m_row{0.f, 1.f, 1.f, 1.f};
    float m_levelTarget = 0.f, m_level = 0.f;
    // Carried between blocks at the raised rate: the peak envelope, the smoothed offset, and the
    // coefficient both share.
    float m_env = 0.f, m_s = 0.f, m_c = 0.f;
};

class fxZaboMXRSiFuzz : public Za2FuzzBase {
public:
    fxZaboMXRSiFuzz();

protected:
    void applyKnob(int index, float v) override;
    void designFixed() override;
    void preFilters(float* x, int n) override;
    void postFilters(float* x, int n) override;
    float offsetCurve(float b) const override;
    float negativeShift(float b) const override;
    void clearSignal() override;

private:
    FiltBiquad m_hp, m_treble, m_post1, m_post2, m_post3, m_post4;
    FiltOnePole m_sagLp;
    float m_fuzzGain = 1.f;
};

class fxMarshallSupaFuzz : public Za2FuzzBase {
public:
    fxMarshallSupaFuzz();

protected:
    void applyKnob(int index, float v) override;
    void designFixed() override;
    void preFilters(float* x, int n) override;
    void postFilters(float* x, int n) override;
    float offsetCurve(float b) const override;
    void clearSignal() override;

private:
    FiltBiquad m_hp, m_pk1, m_pk2;
    FiltOnePole m_sagLp, m_postHp;
    float m_gain = 1.f;
};

// Leaves both envelope curves at their default of 0, so its clipper offset is the sag row's fixed
// one.
class fxMaestroFuzzToneFZ1 : public Za2FuzzBase {
public:
    fxMaestroFuzzToneFZ1();

protected:
    void applyKnob(int index, float v) override;
    void designFixed() override;
    void preFilters(float* x, int n) override;
    void postFilters(float* x, int n) override;
    const wchar_t* sagText(int sag) const override;
    void clearSignal() override;

private:
    void updateAttackKnob();
    FiltBiquad m_attack, m_ls, m_hs1, m_hs2, m_sagShelf;
    FiltOnePole m_dc;
    float m_driveGain = 1.f;
};

// Brings its own clipSample, and leaves negativeShift at 0, so the negative knee it is handed does
// not move with the envelope.
class fxZaboMXROctavia : public Za2FuzzBase {
public:
    fxZaboMXROctavia();
    float midBoostDb() const { return m_midDb; }

protected:
    void applyKnob(int index, float v) override;
    void designFixed() override;
    void preFilters(float* x, int n) override;
    void postFilters(float* x, int n) override;
    float offsetCurve(float b) const override;
    float clipSample(float y, float tNeg) const override;
    void clearSignal() override;

private:
    FiltBiquad m_mid[5], m_hp, m_lowCut, m_sagShelf, m_lowBoost;
    FiltOnePole m_highCut, m_dc1, m_dc2;
    float m_midDb = 0.f;
};
