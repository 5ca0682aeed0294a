// The scaling arithmetic: scale to fit (truncated) and scale to fill and crop (centred).
#include "plugins/camera/image/PictureGeometry.h"

#include <gtest/gtest.h>

namespace tsr::picture {

TEST(PictureGeometry, ScalingToFit)
{
    struct Case {
        SizeF picture;
        SizeF target;
        int width;
        int height;
    };
    const Case cases[] = {
        { { 4000, 3000 }, { 1000, 1000 }, 1000, 750 },
        { { 3000, 4000 }, { 1000, 1000 }, 750, 1000 },
        { { 1000, 1000 }, { 300, 200 }, 200, 200 },
        // 333 x 333.3: the smaller factor is 0.333, the height is truncated.
        { { 1000, 1000 }, { 333, 333.3 }, 333, 333 },
        // Equal sizes give the target.
        { { 640, 480 }, { 640, 480 }, 640, 480 },
        // Growing is allowed: the factor is simply above one.
        { { 100, 50 }, { 400, 400 }, 400, 200 },
        // 1000 x 3 to 10 x 10: factor 0.01, height 0.03 truncates to nothing.
    };
    for (const auto& c : cases) {
        auto placement = placementScalingNotCropping(c.picture, c.target);
        ASSERT_TRUE(placement) << c.picture.width << "x" << c.picture.height << " to " << c.target.width << "x" << c.target.height;
        EXPECT_EQ(placement->bitmapWidth, c.width) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(placement->bitmapHeight, c.height) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(placement->drawRect, (RectF { 0, 0, double(c.width), double(c.height) }));
    }
    EXPECT_FALSE(placementScalingNotCropping({ 1000, 3 }, { 10, 10 })) << "a picture scaled to no pixels has no placement";
}

TEST(PictureGeometry, ScalingAndCroppingCentresTheOverflowingSide)
{
    struct Case {
        SizeF picture;
        SizeF target;
        int width;
        int height;
        RectF rect;
    };
    const Case cases[] = {
        // Factor 1/3: 1333.33 x 1000 drawn at x = -166.67, the centre square.
        { { 4000, 3000 }, { 1000, 1000 }, 1000, 1000, { (1000 - 4000 / 3.0) / 2, 0, 4000 / 3.0, 1000 } },
        { { 3000, 4000 }, { 1000, 1000 }, 1000, 1000, { 0, (1000 - 4000 / 3.0) / 2, 1000, 4000 / 3.0 } },
        { { 200, 100 }, { 200, 100 }, 200, 100, { 0, 0, 200, 100 } },
        // Same aspect: both factors equal, no offset.
        { { 400, 200 }, { 100, 50 }, 100, 50, { 0, 0, 100, 50 } },
        // A fractional target is not truncated: the bitmap covers it.
        { { 100, 100 }, { 10.5, 10.5 }, 11, 11, { 0, 0, 10.5, 10.5 } },
    };
    for (const auto& c : cases) {
        auto placement = placementScalingAndCropping(c.picture, c.target);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->bitmapWidth, c.width);
        EXPECT_EQ(placement->bitmapHeight, c.height);
        EXPECT_NEAR(placement->drawRect.x, c.rect.x, 1e-9);
        EXPECT_NEAR(placement->drawRect.y, c.rect.y, 1e-9);
        EXPECT_NEAR(placement->drawRect.width, c.rect.width, 1e-9);
        EXPECT_NEAR(placement->drawRect.height, c.rect.height, 1e-9);
    }
}

TEST(PictureGeometry, OnlyTwoPositiveSidesScale)
{
    EXPECT_TRUE(isScalingTarget({ 1, 1 }));
    EXPECT_FALSE(isScalingTarget({ 100, 0 }));
    EXPECT_FALSE(isScalingTarget({ 0, 100 }));
    EXPECT_FALSE(isScalingTarget({ -5, 100 }));
    EXPECT_FALSE(isScalingTarget({ 0, 0 }));
    // Sizes no bitmap can have are refused rather than converted to nonsense.
    EXPECT_FALSE(placementScalingNotCropping({ 10, 10 }, { 1e12, 1e12 }));
    EXPECT_FALSE(placementScalingAndCropping({ 10, 10 }, { 1e12, 5 }));
    EXPECT_FALSE(placementScalingNotCropping({ 0, 0 }, { 10, 10 }));
}

} // namespace tsr::picture
