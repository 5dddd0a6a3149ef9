#include "tk/geometry.hpp"

#include <gtest/gtest.h>

namespace {

struct ContainsCase {
    tk::Rect rect;
    tk::Point point;
    bool inside;
};

TEST(Rect, ContainsIsHalfOpen)
{
    const ContainsCase cases[] = {
        {{0, 0, 10, 10}, {0, 0}, true},
        {{0, 0, 10, 10}, {9.99f, 9.99f}, true},
        {{0, 0, 10, 10}, {10, 5}, false},
        {{0, 0, 10, 10}, {5, 10}, false},
        {{0, 0, 10, 10}, {-0.01f, 5}, false},
        {{5, 5, 0, 10}, {5, 6}, false},     // zero width holds nothing
        {{-20, -20, 10, 10}, {-11, -11}, true},
        {{-20, -20, 10, 10}, {-10, -15}, false},
        // The far corner and the far edges.
        {{0, 0, 10, 10}, {10, 10}, false},
        {{0, 0, 10, 10}, {9.99f, 0}, true},
        {{0, 0, 10, 10}, {0, 9.99f}, true},
        {{0, 0, 10, 10}, {9.99f, 10}, false},
        {{2.5f, 2.5f, 0.5f, 0.5f}, {2.99f, 2.99f}, true},
        {{2.5f, 2.5f, 0.5f, 0.5f}, {3, 2.75f}, false},
        {{1e6f, 1e6f, 64, 64}, {1e6f + 63, 1e6f + 63}, true},
        {{1e6f, 1e6f, 64, 64}, {1e6f + 64, 1e6f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rect.contains(c.point), c.inside) << c.point.x << "," << c.point.y;
}

struct PairCase {
    tk::Rect a;
    tk::Rect b;
    tk::Rect intersection;
    tk::Rect unite;
};

TEST(Rect, IntersectAndUnite)
{
    const PairCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        // Touching at the right edge: the edge is outside, so nothing is shared.
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {}, {0, 0, 15, 10}},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {}, {0, 0, 25, 25}},
        // Touching at the bottom edge, and at the far corner only.
        {{0, 0, 10, 10}, {0, 10, 10, 5}, {}, {0, 0, 10, 15}},
        {{0, 0, 10, 10}, {10, 10, 5, 5}, {}, {0, 0, 15, 15}},
        // Overlapping by a sliver at the far edges.
        {{0, 0, 10, 10}, {9.5f, 9.5f, 5, 5}, {9.5f, 9.5f, 0.5f, 0.5f}, {0, 0, 14.5f, 14.5f}},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}, {0, 0, 10, 10}},
        // An empty rect adds nothing to a union, wherever it lies.
        {{0, 0, 10, 10}, {100, 100, 0, 0}, {}, {0, 0, 10, 10}},
        {{100, 100, 0, 5}, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {{}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersected(c.b), c.intersection);
        EXPECT_EQ(c.b.intersected(c.a), c.intersection);
        EXPECT_EQ(c.a.united(c.b), c.unite);
        EXPECT_EQ(c.b.united(c.a), c.unite);
        EXPECT_EQ(c.a.intersects(c.b), !c.intersection.empty());
    }
}

TEST(Rect, InsetNeverGoesNegative)
{
    EXPECT_EQ((tk::Rect{0, 0, 10, 20}.inset(tk::Edges{1, 2, 3, 4})), (tk::Rect{4, 1, 4, 16}));
    EXPECT_EQ((tk::Rect{0, 0, 6, 20}.inset(4)), (tk::Rect{4, 4, 0, 12}));
    EXPECT_TRUE((tk::Rect{0, 0, 6, 20}.inset(4).empty()));
    EXPECT_EQ((tk::Rect{0, 0, 10, 10}.inset(-2)), (tk::Rect{-2, -2, 14, 14}));
    // Insetting keeps the far edges inside: the last pixel column stays out.
    const tk::Rect inner = tk::Rect{0, 0, 10, 10}.inset(2);
    EXPECT_TRUE(inner.contains({7.99f, 7.99f}));
    EXPECT_FALSE(inner.contains({8, 5}));
    EXPECT_EQ((tk::Rect{0, 0, 10, 10}.inset(tk::Edges{0, 12, 0, 0})), (tk::Rect{0, 0, 0, 10}));
}

} // namespace
