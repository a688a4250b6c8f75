// The colour scale of the results: the normalised value of a node for the
// quantity and component in view, and its colour.
#include "core/fea/VX_FEA.h"

#include <cmath>

void CVX_FEA::ValueColor(float v, float rgb[3])
{
    const float f = 4 * v;
    if (v > 0.75f) {
        rgb[0] = 1, rgb[1] = 4 - f, rgb[2] = 0;
    } else if (v > 0.5f) {
        rgb[0] = f - 2, rgb[1] = 1, rgb[2] = 0;
    } else if (v > 0.25f) {
        rgb[0] = 0, rgb[1] = 1, rgb[2] = 2 - f;
    } else {
        rgb[0] = 0, rgb[1] = f, rgb[2] = 1;
    }
}

// Node b's position on the colour scale: the absolute value over its maximum, for one axis
// (ViewComponent 0-2) or for the magnitude (3). It is 0 when that maximum is 0 or the node is out
// of range, and for force, strain and reaction also when extras were not computed.
float CVX_FEA::NodeValue(int b) const
{
    const size_t n = static_cast<size_t>(b);
    const int c = ViewComponent;
    auto ratio = [](double v, float max) { return max == 0 ? 0.0f : static_cast<float>(std::fabs(v) / max); };
    auto comp = [&](const std::vector<double>& v, float mx, float my, float mz) {
        const float m[3] = {mx, my, mz};
        return c >= 0 && c < 3 && 6 * n + static_cast<size_t>(c) < v.size() ? ratio(v[6 * n + static_cast<size_t>(c)], m[c]) : 0.0f;
    };
    auto magOf = [&](const std::vector<float>& v, float max) { return n < v.size() ? ratio(v[n], max) : 0.0f; };
    switch (ViewMode) {
    case 0: return c == 3 ? magOf(DispMag, MaxDisp) : comp(X, MaxDispX, MaxDispY, MaxDispZ);
    case 1:
        if (!ComputeExtras) return 0;
        return c == 3 ? magOf(ForceMag, MaxForce) : comp(ForceOut, MaxForceX, MaxForceY, MaxForceZ);
    case 2:
        if (!ComputeExtras) return 0;
        return c == 3 ? magOf(StrainMag, MaxStrain) : comp(StrainOut, MaxStrainX, MaxStrainY, MaxStrainZ);
    case 3:
        if (!ComputeExtras) return 0;
        return c == 3 ? magOf(ReactionMag, MaxReaction) : comp(F, MaxReactionX, MaxReactionY, MaxReactionZ);
    default: return 0;
    }
}
