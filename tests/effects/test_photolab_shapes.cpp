// Every photo-lab look on slivers and single pixels, with sliders at and beyond their
// ends: a picture of the same size comes back with colour within alpha, and alpha
// kept by the looks that neither blur nor sharpen.
#include "effects/PhotoLabTestSupport.h"

using namespace phototest;

TEST_F(PhotoLab, SliversAndExtremeSlidersGiveAValidPicture) {
  const gfx::Image pictures[] = {PhotoWithAlpha(1, 1), Photo(1, 9), Photo(9, 1), Photo(2, 2),
                                 PhotoWithAlpha(5, 4)};
  const P5 sliders[] = {{{0, 0, 0, 0, 0}},
                        {{100, 100, 100, 100, 100}},
                        {{-5, -5, -5, -5, -5}},
                        {{130, 130, 130, 130, 130}}};
  for (int code : {400, 401, 402, 403, 405})
    for (const gfx::Image& img : pictures)
      for (const P5& p : sliders) {
        SetThreadOptionOverride(true, 0, p.v[0] == 100);
        const std::vector<uint32_t> out = Run(img, code, p);
        const std::vector<uint32_t> in = PixelsOf(img);
        ASSERT_EQ(out.size(), in.size());
        const bool keepsAlpha = code != 401 && code != 402;
        for (size_t i = 0; keepsAlpha && i < in.size(); ++i)
          ASSERT_EQ(ChA(out[i]), ChA(in[i]))
              << code << " " << img.width() << "x" << img.height() << " " << p.v[0];
        EXPECT_TRUE(ColourWithinAlpha(out))
            << code << " " << img.width() << "x" << img.height() << " " << p.v[0];
      }
}
