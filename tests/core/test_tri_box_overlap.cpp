/*
 * Checks TriBoxOverlap, which takes a box centre, the box's half-sizes and three triangle
 * vertices, and reports whether they meet. Fixed cases cover boundaries that only touch,
 * degenerate point triangles and non-finite vertices. Random triangles are then compared with a
 * separate answer, found by clipping the triangle polygon against the six faces of the box.
 */
#include "core/mesh/TriBoxOverlap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct P {
    // Coordinates are doubles, so clipping in this reference adds little rounding beyond the float
    // input.
    double v[3];
};

// Independent reference: clip the triangle by the six box planes; any area,
// edge or point left over means overlap.
bool ClipOverlap(const float c[3], const float h[3], const float t[3][3])
{
    std::vector<P> poly;
    // The polygon starts as the triangle and is clipped in turn by each of the six planes c ± h.
    for (int i = 0; i < 3; ++i) poly.push_back(P{{t[i][0], t[i][1], t[i][2]}});
    for (int a = 0; a < 3; ++a)
        for (int side = -1; side <= 1; side += 2) {
            const double limit = c[a] + side * h[a];
            std::vector<P> out;
            for (size_t i = 0; i < poly.size(); ++i) {
                const P& p = poly[i];
                const P& q = poly[(i + 1) % poly.size()];
                // A point is inside when its signed distance is zero or below, so points lying on
                // a face are kept and touching counts as overlap.
                const double dp = side * (p.v[a] - limit), dq = side * (q.v[a] - limit);
                if (dp <= 0) out.push_back(p);
                // A crossing point is added only when the two ends lie strictly on opposite sides;
                // an end on the plane was already kept.
                if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
                    // s lies between 0 and 1; with dp -1 and dq 3, the cut is a quarter of the way
                    // from p to q.
                    const double s = dp / (dp - dq);
                    P r;
                    for (int k = 0; k < 3; ++k) r.v[k] = p.v[k] + s * (q.v[k] - p.v[k]);
                    out.push_back(r);
                }
            }
            poly = out;
            // Once nothing is left, no later plane can bring points back, so the result is false
            // at once.
            if (poly.empty()) return false;
        }
    return true;
}

} // namespace

TEST(TriBoxOverlap, Cases)
{
    // The unit box spans -1 to 1 on every axis.
    const float c[3] = {0, 0, 0}, h[3] = {1, 1, 1};
    struct Case {
        const char* name;
        float t[3][3];
        bool overlap;
    };
    const Case cases[] = {
        {"inside", {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0.2f}}, true},
        {"far away", {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, false},
        {"box inside a big triangle", {{-10, -10, 0.3f}, {10, -10, 0.3f}, {0, 10, 0.3f}}, true},
        {"lying on the top face", {{-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {0, 0.5f, 1}}, true},
        {"just above the top face", {{-0.5f, -0.5f, 1.001f}, {0.5f, -0.5f, 1.001f}, {0, 0.5f, 1.001f}}, false},
        {"corner touching a corner", {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, true},
        {"edge passes outside a box edge", {{1.5f, 0.6f, 0}, {0.6f, 1.5f, 0}, {3, 3, 0}}, false},
        {"edge cuts a box edge", {{1.4f, 0.5f, 0}, {0.5f, 1.4f, 0}, {3, 3, 0}}, true},
        {"edge touches a box edge", {{1.5f, 0.5f, 0}, {0.5f, 1.5f, 0}, {3, 3, 0}}, true},
        {"plane misses the corner", {{3.1f, 0, 0}, {0, 3.1f, 0}, {0, 0, 3.1f}}, false},
        {"plane cuts the corner", {{2.9f, 0, 0}, {0, 2.9f, 0}, {0, 0, 2.9f}}, true},
        {"point triangle inside", {{0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}}, true},
        {"point triangle outside", {{1.2f, 0.2f, 0.2f}, {1.2f, 0.2f, 0.2f}, {1.2f, 0.2f, 0.2f}}, false},
        {"NaN vertex", {{NAN, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false},
        {"infinite vertex", {{INFINITY, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false},
    };
    for (const Case& k : cases) EXPECT_EQ(TriBoxOverlap(c, h, k.t), k.overlap) << k.name;
}

TEST(TriBoxOverlap, AgreesWithClippingOnRandomTriangles)
{
    // The fixed seed makes the 20000 triangles the same on every run, and the index in a failure
    // message names the one that differed.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2.5f, 2.5f);
    const float c[3] = {0.25f, -0.5f, 0.1f}, h[3] = {0.5f, 1.0f, 0.75f};
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        float t[3][3];
        for (auto& v : t)
            for (float& x : v) x = u(rng);
        const bool want = ClipOverlap(c, h, t);
        ASSERT_EQ(TriBoxOverlap(c, h, t), want) << i;
        hits += want;
    }
    // Requiring between 10 and 90 percent hits ensures both outcomes are exercised.
    EXPECT_GT(hits, 2000);
    EXPECT_LT(hits, 18000);
}
