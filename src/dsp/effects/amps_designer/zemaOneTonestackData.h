#pragma once
// Knob-to-filter tables of the second engine's tone stack: each row sets one slot (or a
// section gain) of one section as piecewise-linear functions of one knob.
namespace ZemaOneTone {

enum Section { kBass = 0, kMid1 = 1, kMid2 = 2, kTreble = 3 };
enum Type { PK = 0, LS = 1, HS = 2, LP = 3, HP = 4 };

// A quantity at up to seven breakpoints; a single value holds at every knob position.
struct Curve {
    int n;
    float v[7];
};
struct Row {
    int section;
    int slot; // -1: the section gain in dB (in `gain`)
    int type;
    Curve bp; // n == 0: the model's breakpoints
    Curve gain, freq, q;
};

inline constexpr Curve kFive{5, {0.f, 0.25f, 0.5f, 0.75f, 1.f}};
inline constexpr Curve kSeven3{7, {0.f, 0.2f, 0.4f, 0.5f, 0.6f, 0.8f, 1.f}};
inline constexpr Curve kMid2Model3{5, {0.f, 0.2f, 0.5f, 0.8f, 1.f}};
inline constexpr Curve kNone{0, {}};

#define C5(a, b, c, d, e) Curve{5, {a, b, c, d, e}}
#define C7(a, b, c, d, e, f, g) Curve{7, {a, b, c, d, e, f, g}}
#define C1(a) Curve{1, {a}}

inline constexpr Row kJC120[] = {
    {kBass, 0, LS, kNone, C5(-12.5f, -8.2f, 0, 5.8f, 8.2f), C5(250, 195, 85, 85, 78), C5(2.6f, 2.5f, 2, 2, 2.1f)},
    {kBass, 1, PK, kNone, C5(3.5f, 2.5f, 0, -1.5f, -1.85f), C5(590, 540, 400, 400, 400), C5(0.8f, 0.9f, 0.8f, 0.8f, 0.8f)},
    {kMid1, 0, LS, kNone, C5(-1.2f, -0.8f, 0, 0.6f, 0.9f), C5(240, 220, 200, 200, 200), C1(2.2f)},
    {kMid1, 1, PK, kNone, C5(-8.4f, -5, 0, 2.6f, 3.6f), C5(525, 530, 538, 538, 538), C5(1.25f, 1.05f, 0.7f, 0.7f, 0.7f)},
    {kMid1, 2, HS, kNone, C5(-0.5f, -0.35f, 0, 0.3f, 0.4f), C5(1000, 1500, 1500, 1500, 1500), C1(2.2f)},
    {kMid2, 0, LS, kNone, C1(0), C5(240, 220, 200, 200, 200), C1(2.2f)},
    {kMid2, 1, PK, kNone, C5(-8.5f, -5, 0, 2.7f, 3.6f), C5(525, 530, 527, 527, 525), C5(1.25f, 1, 0.7f, 0.7f, 0.6f)},
    {kMid2, 2, HS, kNone, C1(0), C5(1000, 1500, 1500, 1500, 1500), C1(2.2f)},
    {kTreble, 0, HS, kNone, C5(-16, -8, 0, 2.4f, 4.4f), C5(1350, 1000, 600, 400, 450), C5(2.5f, 2.5f, 4, 4.5f, 4.5f)},
    {kTreble, 1, PK, kNone, C5(3.5f, 2.2f, 0, -1.6f, -1.6f), C5(500, 500, 450, 360, 360), C5(0.75f, 0.75f, 1, 1, 1)},
    {kTreble, 2, LS, kNone, C5(1.1f, 0.6f, 0, -0.4f, -1), C5(750, 750, 450, 400, 450), C5(4.5f, 4.5f, 4, 4, 4)},
    {kTreble, 3, HS, kNone, C5(-1.5f, -0.7f, 0, 0.7f, 1.3f), C1(5000), C1(2.5f)},
};

inline constexpr Row kBB1962[] = {
    {kBass, 0, LS, kNone, C5(-17, -5.6f, 0, 2.3f, 3.2f), C5(112, 38, 38, 29, 29), C5(1.35f, 1.35f, 1.35f, 1.4f, 1.4f)},
    {kBass, 1, PK, kNone, C5(2.45f, 0.41f, 0, -0.13f, -0.19f), C5(700, 450, 450, 395, 395), C5(0.57f, 0.6f, 0.6f, 0.55f, 0.55f)},
    {kMid1, 0, PK, kNone, C5(0.5f, 0.2f, 0, -0.1f, -0.12f), C5(200, 180, 180, 140, 140), C1(0.7f)},
    {kMid1, 1, PK, kNone, C5(-7.4f, -2, 0, 1.12f, 1.87f), C5(1055, 970, 970, 920, 910), C5(0.95f, 0.67f, 0.67f, 0.6f, 0.55f)},
    {kMid1, 2, HS, kNone, C5(-3.5f, -1.4f, 0, 1, 1.7f), C5(740, 550, 550, 380, 350), C5(6, 5, 5, 4, 4)},
    {kMid2, 0, PK, kNone, C5(0.82f, 0.4f, 0, -0.25f, -0.43f), C5(245, 245, 245, 200, 185), C1(0.65f)},
    {kMid2, 1, PK, kNone, C5(-9.7f, -3.28f, 0, 2.02f, 3.44f), C5(584, 565, 565, 548, 541), C5(1.5f, 1, 1, 0.75f, 0.68f)},
    {kMid2, 2, PK, kNone, C5(-0.35f, -0.12f, 0, 0.09f, 0.12f), C5(1500, 1500, 1500, 1700, 2000), C1(0.6f)},
    {kTreble, 0, LS, kNone, C5(-1.25f, -0.75f, 0, 1.43f, 4.1f), C5(315, 350, 350, 300, 320), C5(2.5f, 2.3f, 2.3f, 3, 2.6f)},
    {kTreble, 1, LS, kNone, C5(1.8f, 1, 0, -2.05f, -5.3f), C5(1200, 1000, 1000, 850, 780), C1(5)},
    {kTreble, 2, HS, kNone, C5(-6, -2.5f, 0, 4.1f, 7.35f), C5(2100, 1750, 1750, 1250, 1050), C5(2.3f, 2.3f, 2.3f, 2.2f, 1.5f)},
};

inline constexpr Row kJCM800[] = {
    {kBass, 0, PK, kNone, C7(-9.2f, -6, -1.5f, 0, 0.5f, 2.6f, 3.3f), C7(47, 44, 42, 42, 60, 20, 20),
     C7(0.22f, 0.26f, 0.3f, 0.3f, 0.5f, 0.23f, 0.23f)},
    {kBass, 1, PK, kNone, C7(1.6f, 1.3f, 0.2f, 0, -0.4f, -0.7f, -0.75f), C7(760, 620, 500, 500, 500, 450, 450),
     C7(0.7f, 0.7f, 0.8f, 0.8f, 0.8f, 0.7f, 0.7f)},
    {kBass, 2, PK, kNone, C7(0, -0.35f, -0.3f, 0, -0.3f, -0.3f, -0.2f), C7(100, 1300, 1100, 1100, 1100, 1100, 1100),
     C1(0.7f)},
    {kBass, -1, PK, kNone, C7(-0.15f, -0.2f, -0.25f, 0, 0, 0, 0), C1(0), C1(0)},
    {kMid1, 0, PK, kNone, C7(-0.7f, -0.4f, -0.3f, 0, 0.1f, 0.2f, 0.7f), C7(44, 44, 45, 45, 20, 20, 20),
     C7(0.63f, 0.63f, 0.7f, 0.7f, 0.7f, 0.7f, 0.5f)},
    {kMid1, 1, PK, kNone, C7(-4.8f, -2.4f, -0.9f, 0, 0.5f, 1, 1.3f), C7(920, 920, 920, 920, 750, 750, 750),
     C7(0.9f, 0.8f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f)},
    {kMid1, 2, HS, kNone, C7(-2.4f, -1.4f, -0.6f, 0, 0.3f, 0.7f, 0.9f), C7(600, 500, 480, 480, 350, 280, 300),
     C7(9, 8, 8, 8, 4, 3, 3)},
    {kMid2, 0, PK, kMid2Model3, C5(2, 0.85f, 0, -0.35f, -0.6f), C5(350, 300, 300, 120, 180), C5(0.6f, 0.6f, 0.6f, 0.7f, 0.7f)},
    {kMid2, 1, PK, kMid2Model3, C5(-8.2f, -4.1f, 0, 1.85f, 2.3f), C5(610, 600, 600, 580, 550), C5(1.1f, 1, 1, 0.85f, 0.7f)},
    {kMid2, 2, PK, kMid2Model3, C5(-0.25f, -0.2f, 0, 0.2f, 0.1f), C5(2000, 1500, 1500, 1500, 1500), C1(0.6f)},
    {kTreble, 0, LS, kNone, C7(-1.9f, -1.1f, -0.95f, 0, 0.6f, 1.1f, 1.7f), C7(200, 200, 200, 200, 100, 200, 100),
     C7(1.8f, 1.8f, 1.8f, 1.8f, 1.5f, 1.7f, 1.5f)},
    {kTreble, 1, LS, kNone, C7(3, 1.9f, 1, 0, -0.8f, -1.9f, -2.5f), C7(920, 920, 850, 850, 850, 800, 750), C1(5)},
    {kTreble, 2, HS, kNone, C7(-6, -3.75f, -1.6f, 0, 1.3f, 3.5f, 5.1f), C7(1950, 1600, 1300, 1300, 2000, 1700, 1800),
     C7(2.5f, 2.4f, 2.3f, 2.3f, 2.5f, 2, 1.9f)},
};

inline constexpr Row kVH4[] = {
    {kBass, 0, LS, kNone, C5(-11, -6.6f, 0, 2.1f, 2.45f), C5(265, 200, 100, 100, 100), C5(2.1f, 2.3f, 2.5f, 2.5f, 2.5f)},
    {kBass, 1, PK, kNone, C5(1.8f, 1.6f, 0, -0.75f, -0.9f), C5(680, 600, 420, 420, 420), C1(0.7f)},
    {kMid1, 0, HS, kNone, C5(-7, -4, 0, 2.25f, 2.4f), C5(570, 480, 400, 400, 370), C5(4.7f, 4.5f, 3.8f, 3.8f, 3.6f)},
    {kMid1, 1, HS, kNone, C5(5.5f, 3.1f, 0, -1.8f, -1.8f), C5(1000, 1050, 1050, 1050, 1150), C5(2.8f, 2.8f, 2.4f, 2.4f, 2.4f)},
    {kMid1, 2, PK, kNone, C5(-2.3f, -0.4f, 0, 0.05f, 0.3f), C1(680), C5(1, 0.9f, 0.8f, 0.8f, 0.8f)},
    {kMid1, -1, PK, kNone, C5(-0.5f, -0.3f, 0, 0.3f, 0.4f), C1(0), C1(0)},
    {kMid2, 0, HS, kNone, C5(-8, -4, 0, 2.4f, 2.4f), C5(395, 370, 345, 345, 330), C5(4.5f, 4.5f, 3.6f, 3.6f, 3.6f)},
    {kMid2, 1, HS, kNone, C5(8.7f, 4.4f, 0, -2.7f, -2.8f), C5(530, 610, 690, 690, 780), C5(2.8f, 2.4f, 2.4f, 2.4f, 2.4f)},
    {kMid2, 2, PK, kNone, C5(-2.8f, -1.25f, 0, 0.38f, 0.6f), C5(520, 510, 490, 490, 490), C5(1.3f, 1.2f, 0.85f, 0.85f, 0.85f)},
    {kMid2, -1, PK, kNone, C5(-0.7f, -0.4f, 0, 0.3f, 0.4f), C1(0), C1(0)},
    {kTreble, 0, HS, kNone, C5(-6.53f, -3.88f, 0, 3.3f, 4.9f), C5(1450, 1200, 1000, 1000, 1000), C5(2.5f, 2.5f, 1.7f, 1.7f, 1.7f)},
    {kTreble, 1, LS, kNone, C5(2.8f, 1.8f, 0, -1.8f, -2.8f), C5(850, 800, 640, 640, 640), C5(4.2f, 4.2f, 4, 4, 4)},
    {kTreble, 2, LS, kNone, C5(-1.7f, -1, 0, 1.2f, 2), C1(180), C1(1.5f)},
    {kTreble, 3, PK, kNone, C5(0.23f, 0.2f, 0, -0.3f, -0.3f), C5(490, 490, 420, 420, 420), C5(1.2f, 1.2f, 1, 1, 1)},
};

// The bass-treble model: breakpoints 0, 0.25, 0.38, 0.5, 0.63, 0.75, 1 of one knob; the other
// knob blends between anchor tables.
inline constexpr Curve kBT{7, {0.f, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 1.f}};
struct AnchorRow {
    int slot, type;
    Curve gain, freq, q;
};
// Treble section: anchors Bass 0, Bass 0.5, Bass 1 (slots 0..2; slot 3 is fixed).
inline constexpr AnchorRow kTrebleAnchors[3][3] = {
    {{0, LS, C7(-3.2f, -2, -1.15f, 0, -0.65f, 7, 11), C7(80, 50, 50, 150, 150, 150, 150), C7(3.4f, 2.4f, 2.4f, 2.5f, 2.5f, 2.5f, 1.5f)},
     {1, LS, C7(1.75f, 1.55f, 0.56f, 0, -2.6f, -11.5f, -11), C7(820, 820, 800, 650, 730, 400, 770), C7(3.2f, 3.2f, 3.2f, 2.2f, 1.5f, 1.7f, 3.9f)},
     {2, HS, C7(-4.3f, -3.5f, -1.8f, 0, 1.04f, 7.7f, 13), C7(2300, 2200, 1800, 1650, 1650, 1650, 2180), C7(2.6f, 2.6f, 2.2f, 1.8f, 1.8f, 1.8f, 1.5f)}},
    {{0, LS, C7(-2.45f, -2.2f, -1.3f, 0, 0.78f, 8.6f, 13), C7(218, 210, 210, 250, 250, 250, 135), C1(1.3f)},
     {1, LS, C7(3.1f, 2.7f, 1.4f, 0, -1.38f, -10.5f, -11.9f), C7(1380, 1350, 1250, 1100, 1100, 850, 750), C7(4.2f, 4.2f, 4.2f, 4.2f, 4.2f, 4.2f, 4)},
     {2, HS, C7(-4.3f, -3.7f, -1.8f, 0, 1.08f, 7.7f, 13), C7(2800, 2700, 2200, 2000, 2000, 1800, 2150), C7(2.9f, 2.8f, 2.6f, 3, 3, 1.8f, 1.5f)}},
    {{0, LS, C7(-2, -1.7f, -1, 0, 0.78f, 8.8f, 13.8f), C7(218, 210, 210, 250, 250, 250, 195), C1(1.3f)},
     {1, LS, C7(3.3f, 2.7f, 1.4f, 0, -1.38f, -10.9f, -14), C7(1380, 1350, 1250, 1100, 1100, 820, 730), C7(4.2f, 4.2f, 4.2f, 4.2f, 4.2f, 4.2f, 4.1f)},
     {2, HS, C7(-4.2f, -3.7f, -1.8f, 0, 1.08f, 7.7f, 13), C7(2800, 2700, 2200, 2000, 2000, 1800, 2180), C7(2.9f, 2.8f, 2.6f, 3, 3, 1.8f, 1.5f)}},
};
inline constexpr AnchorRow kTrebleSlot3{3, LS, C7(0, 0, 0, 0, 1.82f, 3.5f, 7), C1(600), C1(4)};
// Bass section: anchors Treble at most 0.5 and Treble 1.
inline constexpr AnchorRow kBassAnchors[2][3] = {
    {{0, LS, C7(-13, -9, -3.1f, 0, 1.1f, 4.3f, 4.8f), C7(360, 270, 166, 110, 110, 100, 100), C7(2.7f, 2.6f, 2.3f, 3.2f, 3.2f, 2.5f, 2.5f)},
     {1, LS, C7(12.3f, 7.3f, 2.25f, 0, -0.2f, -3.2f, -4.8f), C1(26), C1(2)},
     {2, PK, C7(0.75f, 1.65f, 0.45f, 0, -0.22f, -0.75f, -0.75f), C7(1280, 900, 630, 700, 700, 540, 540), C7(0.7f, 0.7f, 0.7f, 0.53f, 0.53f, 0.52f, 0.52f)}},
    {{0, LS, C7(-7.2f, -4.9f, -1.5f, 0, 0.8f, 2.3f, 2.3f), C7(295, 270, 215, 148, 148, 148, 128), C7(4.6f, 4.6f, 4.2f, 3.5f, 3.5f, 3.5f, 3.5f)},
     {1, LS, C7(6.4f, 4, 1.3f, 0, -1.35f, -2.3f, -3), C7(120, 100, 36, 45, 45, 42, 32), C7(1.7f, 1.7f, 1.8f, 1.9f, 1.9f, 2, 2.1f)},
     {2, PK, C7(2.1f, 2.4f, 0.92f, 0, -0.55f, -1.3f, -1.37f), C7(570, 510, 450, 410, 410, 395, 395), C7(0.85f, 1, 1.1f, 0.8f, 0.8f, 0.95f, 1)}},
};

#undef C5
#undef C7
#undef C1

} // namespace ZemaOneTone
