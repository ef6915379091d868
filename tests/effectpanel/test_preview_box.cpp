/*
 * Drives the zoomable preview box directly, through its zoom, wheel and pan methods, and reads the
 * result from the host's Zoom and Start, the drawn bitmap and the two timers. Zoom and Start
 * together define the window of the source picture that the box shows. A change of either one
 * restarts the debounce, whose tick arms the preview; a click without movement arms the preview
 * itself. Positions in Start are source pixels, while the pointer moves in box pixels.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <vector>

#include "PanelTestSupport.h"
#include "effectpanel/PreviewBox.h"

namespace {

using panel_test::TPanelRig;

// Green holds the column modulo 256, so a drawn pixel tells which source column it came from. It
// is unambiguous up to column 255.
gfx::Image Picture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x % 256) << 8;
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// The source is 1000 x 800, which sets the pan limits used below.
struct TBoxRig : TPanelRig {
  TBoxRig() {
    host.SourcePicture = Picture(1000, 800);
    box = new TPreviewBox(root.get(), host, *preview);
  }
  TPreviewBox* box;
};

TEST(PreviewBox, ZoomStepsAndLimits) {
  TBoxRig rig;
  EXPECT_EQ(rig.host.BoxW, 225);
  // Each step multiplies by 1.2 and only the text is rounded: 1.2 to the fourth is 2.0736, shown
  // as 207%. Multiplying the rounded 173% instead would give 208%.
  const char* in[] = {"120%", "144%", "173%", "207%", "249%"};
  for (const char* text : in) {
    rig.box->ZoomIn();
    EXPECT_EQ(rig.box->ZoomText(), text);
  }
  for (int i = 0; i < 20; ++i) rig.box->ZoomIn();
  EXPECT_EQ(rig.box->ZoomText(), "500%");
  // Wheel steps are finer, a factor of 1.1. Forty of them down from 500% would pass 25% by far, so
  // the lower limit has to hold.
  for (int i = 0; i < 40; ++i) rig.box->WheelZoom(-120);
  EXPECT_EQ(rig.box->ZoomText(), "25%");
  rig.box->ZoomReset();
  EXPECT_EQ(rig.host.Zoom, 1.0f);
  rig.box->WheelZoom(120);
  EXPECT_EQ(rig.box->ZoomText(), "110%");
  // Every zoom step restarts the debounce, which then arms a preview.
  EXPECT_TRUE(rig.preview->PreviewDebounceEnabled());
}

TEST(PreviewBox, WindowSizeAndPanLimits) {
  TBoxRig rig;
  rig.host.Zoom = 2;
  // The window is the box width divided by the zoom, 225 / 2, and stays fractional; rounding it
  // here would shift the pan limits.
  EXPECT_DOUBLE_EQ(rig.box->WindowWidth(), 112.5);
  rig.host.Zoom = 0.5;
  EXPECT_DOUBLE_EQ(rig.box->WindowWidth(), 450);

  rig.host.Zoom = 2;
  rig.host.Start = {400, 300};
  const int generation = rig.host.Generation;
  rig.box->PanStart({100, 100});
  EXPECT_FALSE(rig.host.Timer);
  // The pointer goes 20 left and 40 up; at zoom 2 that is 10 and 20 source pixels, so 400, 300
  // becomes 410, 320.
  rig.box->PanMove({80, 60});  // the picture follows the pointer: the window moves right, down
  EXPECT_EQ(rig.host.Start, (gfx::IPoint{410, 320}));
  rig.box->PanMove({-5000, -5000});  // pulled back so that the window ends at the edge
  EXPECT_EQ(rig.host.Start, (gfx::IPoint{888, 688}));  // 1000 - 112.5, 800 - 112.5, to even
  rig.box->PanMove({5000, 5000});
  EXPECT_EQ(rig.host.Start, (gfx::IPoint{0, 0}));
  EXPECT_GT(rig.host.Generation, generation);
  EXPECT_TRUE(rig.preview->PreviewDebounceEnabled());
  rig.box->PanEnd();
  EXPECT_FALSE(rig.host.Timer);  // the debounce tick arms it
}

// No move has restarted the debounce, so no tick would follow; the release has to arm the preview
// timer itself.
TEST(PreviewBox, AClickWithoutADragArmsThePreview) {
  TBoxRig rig;
  rig.box->PanStart({10, 10});
  rig.box->PanEnd();
  EXPECT_TRUE(rig.host.Timer);
}

// At zoom 1 the window of 225 is larger than the picture, so the usual limit, 100 - 225, would be
// negative. Start is held at 0 instead, by drawing as well as by panning, and the bitmap keeps the
// full box width.
TEST(PreviewBox, ASmallPictureKeepsTheWindowAtTheCorner) {
  TBoxRig rig;
  rig.host.SourcePicture = Picture(100, 80);
  rig.host.Start = {50, 40};
  rig.box->DrawZoomedPreview();
  EXPECT_EQ(rig.host.Start, (gfx::IPoint{0, 0}));
  ASSERT_EQ(rig.box->Bitmap().width(), 225);
  rig.box->PanStart({0, 0});
  rig.box->PanMove({-30, -30});
  EXPECT_EQ(rig.host.Start, (gfx::IPoint{0, 0}));
}

TEST(PreviewBox, TheBoxShowsTheWindowOfTheSource) {
  TBoxRig rig;
  // At zoom 1 box pixels and source columns run one to one, and column 212 is below 256, so its
  // green value has not wrapped round.
  rig.host.Start = {100, 0};
  rig.box->DrawZoomedPreview();
  const QImage& bmp = rig.box->Bitmap();
  ASSERT_FALSE(bmp.isNull());
  // Green holds the source column: the box's middle shows column 100 + 112.
  EXPECT_NEAR(qGreen(bmp.pixel(112, 112)), 212, 2);
}

TEST(PreviewBox, WithoutAPictureTheWheelChangesNothing) {
  TBoxRig rig;
  // This flag alone decides here: the rig's source picture is still set.
  rig.host.Picture = false;
  rig.box->WheelZoom(120);
  EXPECT_EQ(rig.host.Zoom, 1.0f);
  EXPECT_FALSE(rig.preview->PreviewDebounceEnabled());
}

TEST(PreviewBox, TheRingShowsOnlyBetweenTheEnds) {
  TBoxRig rig;
  // 0 and 100 are the ends themselves, -1 and 101 lie outside them; none of the four shows the
  // ring.
  for (int p : {0, 100, -1, 101}) {
    rig.host.Percent = p;
    EXPECT_FALSE(rig.box->RingVisible()) << p;
  }
  rig.host.Percent = 40;
  EXPECT_TRUE(rig.box->RingVisible());
  rig.box->UpdatePercent();
  // isHidden reports explicit hiding, so the check doesn't depend on the top window being on
  // screen.
  EXPECT_FALSE(rig.box->PercentLabel()->isHidden());
  EXPECT_EQ(rig.box->PercentLabel()->text(), "40%");
}

}  // namespace
