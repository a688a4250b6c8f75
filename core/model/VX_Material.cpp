// CVX_Material's deep copy, type changes and stress-strain table checks, and
// the bit-exact DitherHash (see VX_Material.h).

#include "core/model/VX_Material.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Copy construction runs through operator=, so both paths copy the same fields; the
// default-constructed Structure starts null, and operator= then resets it.
CVX_Material::CVX_Material(const CVX_Material& Other) { *this = Other; }

// Copies every field one by one because the unique_ptr Structure cannot be copied by a defaulted
// assignment; the block is cloned instead.
CVX_Material& CVX_Material::operator=(const CVX_Material& Other)
{
    if (this == &Other) return *this;
    Red = Other.Red; Green = Other.Green; Blue = Other.Blue; Alpha = Other.Alpha;
    Name = Other.Name;
    MatType = Other.MatType;
    MatModel = Other.MatModel;
    FailModel = Other.FailModel;
    Visible = Other.Visible;
    Density = Other.Density;
    Elastic_Mod = Other.Elastic_Mod;
    Yield_Stress = Other.Yield_Stress;
    Plastic_Mod = Other.Plastic_Mod;
    Fail_Stress = Other.Fail_Stress;
    Fail_Strain = Other.Fail_Strain;
    Poissons_Ratio = Other.Poissons_Ratio;
    CTE = Other.CTE;
    CurMatTemp = Other.CurMatTemp;
    MaterialTempPhase = Other.MaterialTempPhase;
    uStatic = Other.uStatic; uDynamic = Other.uDynamic;
    StressData = Other.StressData; StrainData = Other.StrainData;
    // Each copy owns its own block, so editing one never changes the other.
    Structure.reset(Other.Structure ? new CVX_Structure(*Other.Structure) : nullptr);
    X_Offset = Other.X_Offset; Y_Offset = Other.Y_Offset; Z_Offset = Other.Z_Offset;
    StructRotateAxis = Other.StructRotateAxis;
    StructRotateAmount = Other.StructRotateAmount;
    RandIndex1 = Other.RandIndex1; RandIndex2 = Other.RandIndex2;
    PercIndex1 = Other.PercIndex1;
    return *this;
}

void CVX_Material::SetColor(float R, float G, float B, float A)
{
    Red = R; Green = G; Blue = B; Alpha = A;
}

void CVX_Material::SetMatType(int t)
{
    // EXTERNAL (2) is among the rejected values, so SetMatType cannot set it.
    if (t != BASIC && t != STRUCTURE && t != DITHER) return;
    MatType = t;
    // Switching back to STRUCTURE keeps an existing block. Switching away never frees it, so an
    // earlier block comes back unchanged.
    if (t == STRUCTURE && !Structure) {
        Structure.reset(new CVX_Structure);
        Structure->Resize(2, 2, 2);
    }
}

void CVX_Material::SetMatModel(int m)
{
    // A model outside MDL_LINEAR..MDL_DATA leaves MatModel unchanged, with no error.
    if (m >= MDL_LINEAR && m <= MDL_DATA) MatModel = m;
}

bool CVX_Material::ValidateSSData(std::string* Error)
{
    const std::vector<double>& e = StrainData;
    const std::vector<double>& s = StressData;
    auto fail = [Error](const char* Msg) {
        if (Error) *Error += Msg;
        return false;
    };
    if (e.empty() || s.empty()) return fail("Error: Zero length stress or strain vector.");
    if (e.size() == 1 || s.size() == 1) return fail("Error: Need more than one point in series!");
    if (e.size() != s.size()) return fail("Error: Strain and stress vectors are unqual length!");
    if (e[0] != 0) return fail("Error: Initial point in series must be zero stress, zero strain.");
    // The strict test also rejects NaN strains. Since e[0] is 0, it makes e[1] positive, so the
    // division below cannot be by zero.
    for (size_t k = 1; k < e.size(); k++)
        if (!(e[k] > e[k - 1]))
            return fail("Error: strain values must be in increasing order from zero without repeated values.");

    const size_t n = e.size();
    // E is the first segment's slope, taken from the origin. Each failure return comes before this
    // line, so a rejected table changes no derived value.
    const double E = s[1] / e[1];
    // If no crossing is found, yield falls back to the last stress, and failure is by strain at
    // the last strain.
    Elastic_Mod = Plastic_Mod = E;
    FailModel = 1;
    Fail_Strain = e[n - 1];
    Fail_Stress = 0;
    Yield_Stress = s[n - 1];
    // 0.2 % offset yield: where the line of slope E through strain 0.002
    // first crosses the curve beyond its first segment.
    for (size_t k = 1; k + 1 < n; k++) {
        // Worked example: e = {0, 0.01, 0.03} and s = {0, 100, 120} give E = 10000. At k = 1 the
        // slope is 1000 and cross = (100 - 10 + 20) / 9000 ≈ 0.01222, which lies inside the
        // segment, so Yield_Stress ≈ 102.2.
        double slope = (s[k + 1] - s[k]) / (e[k + 1] - e[k]);
        // A segment parallel to the offset line never crosses it, and skipping it avoids dividing
        // by E - slope = 0.
        if (slope == E) continue;
        // Solves s[k] + slope·(e - e[k]) = E·(e - 0.002) for e.
        double cross = (s[k] - slope * e[k] + 0.002 * E) / (E - slope);
        if (e[k] < cross && cross < e[k + 1]) {
            Yield_Stress = s[k] + (cross - e[k]) / (e[k + 1] - e[k]) * (s[k + 1] - s[k]);
            break;
        }
    }
    return true;
}

bool CVX_Material::SetSSData(const std::vector<double>& Strain, const std::vector<double>& Stress,
                             std::string* Error)
{
    // A table that does not validate must not replace a good one.
    std::vector<double> oldStrain = std::move(StrainData), oldStress = std::move(StressData);
    StrainData = Strain;
    StressData = Stress;
    if (ValidateSSData(Error)) return true;
    StrainData = std::move(oldStrain);
    StressData = std::move(oldStress);
    return false;
}

namespace {
// A linear congruential step kept to 31 bits. Unsigned arithmetic wraps modulo 2^32 before the
// mask.
inline uint32_t Lcg(uint32_t v) { return (v * 1664525u + 1013904223u) & 0x7FFFFFFFu; }
inline uint32_t FloatBits(int v)
{
    // The float's bit pattern, not the integer, seeds the hash; memcpy reads it without breaking
    // aliasing rules.
    float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
}  // namespace

double DitherHash(int x, int y, int z, int n)
{
    uint32_t hx = Lcg(FloatBits(x)), hy = Lcg(FloatBits(y)), hz = Lcg(FloatBits(z));
    uint32_t a = Lcg(hz ^ hx);
    uint32_t b = Lcg(hy ^ a);
    uint32_t c = Lcg(hz ^ b);
    uint32_t s1 = Lcg(c ^ a);
    uint32_t s2 = Lcg(b ^ s1);
    uint32_t s3 = Lcg(c ^ s2);
    // n is the sum of two palette indices (at most 510); a larger one can
    // only come from a damaged document and must not stall resolution.
    long long rounds = static_cast<long long>(n) + 10;
    // Clamps the round count to 1..520. For example, n = -20 gives -10, which becomes 1, and n =
    // 510 gives 520.
    rounds = std::max(1LL, std::min(rounds, 520LL));
    for (long long r = 0; r < rounds; r++) {
        s1 = ((((s1 << 12) ^ (s1 >> 6)) & 0x1FFFu) ^ (s1 >> 19)) ^ (s1 << 12);
        s2 = ((((s2 >> 23) ^ (s2 << 4)) & 0x7Fu) ^ (s2 >> 25)) ^ (s2 << 4);
        s3 = ((((s3 << 17) ^ (s3 >> 8)) & 0x1FFFFFu) ^ (s3 >> 11)) ^ (s3 << 17);
    }
    // Dividing by 2^32 - 1 maps the 32-bit result onto [0, 1], with both ends included.
    return (s1 ^ s2 ^ s3) / 4294967295.0;
}
