/*
 * Checks framing a picture in three stages: finding the opening in a frame picture, composing the
 * framed image, and running the tool that frames the result and source of a fake host on a worker.
 * The tool tests start a job, pump the host until its worker count is back at zero, and then read
 * the pictures, messages and history, since the job has not finished when the call returns.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/SharedRaster.h"
#include "workspace/FrameApply.h"
#include "workspace/FramePicture.h"
#include "workspace/UndoCommands.h"
#include "workspace_test_host.h"

using ws_test::FakeHost;
using ws_test::Solid;

namespace {

// A transparent frame picture with opaque black borders of the given widths.
gfx::Image BorderFrame(int w, int h, int l, int t, int r, int b) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(0xFF000000);
  QPainter p(&q);
  // Clear mode writes zero alpha. With the default source-over mode, painting a transparent colour
  // would leave the black fill as it is and the frame would have no opening.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillRect(l, t, w - l - r, h - t - b, Qt::transparent);
  p.end();
  return gfx::Image::FromQImage(q);
}

}  // namespace

TEST(FrameOpening, FirstOpaquePixelsSeenFromTheCentre) {
  const gfx::Image f = BorderFrame(400, 500, 100, 90, 80, 120);
  const TFrameOpening o = FindFrameOpening(f);
  EXPECT_EQ(o.BorderLeft(), 100);
  EXPECT_EQ(o.BorderTop(), 90);
  EXPECT_EQ(o.BorderRight(), 80);
  EXPECT_EQ(o.BorderBottom(), 120);
  EXPECT_FALSE(o.Empty());
  // The content starts at border plus margin, 100 + 50 = 150 across and 90 + 50 = 140 down, and
  // keeps its own size.
  EXPECT_EQ(FramedContentRect(o, 50, 1000, 800), gfx::IRect::MakeXYWH(150, 140, 1000, 800));

  // Alpha 250 is not frame; a fully transparent picture has no borders.
  QImage q(20, 20, QImage::Format_ARGB32_Premultiplied);
  q.fill(qRgba(0, 0, 0, 250));
  const TFrameOpening none = FindFrameOpening(gfx::Image::FromQImage(q));
  EXPECT_EQ(none.Rect(), gfx::IRect::MakeWH(20, 20));
  // An opaque centre leaves no opening.
  EXPECT_TRUE(FindFrameOpening(Solid(20, 20, 0xFF000000)).Empty());
}

TEST(FrameOpening, RenderedLayout) {
  const gfx::Image f = BorderFrame(60, 60, 10, 8, 6, 4);
  const TFrameOpening o = FindFrameOpening(f);
  const gfx::Image framed = RenderFramedImage(Solid(40, 30, 0xFF0000FF), f, o, 5, 0xFFFF0000, 0);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed.width(), 40 + 10 + 10 + 6);
  EXPECT_EQ(framed.height(), 30 + 10 + 8 + 4);
  EXPECT_EQ(framed.getPMColor(0, 0), 0xFF000000u);                     // frame
  EXPECT_EQ(framed.getPMColor(10 + 2, 8 + 2), 0xFFFF0000u);            // margin
  // Steps over border and margin, then half of the 40 x 30 picture, to land on its middle.
  EXPECT_EQ(framed.getPMColor(10 + 5 + 20, 8 + 5 + 15), 0xFF0000FFu);  // picture
  EXPECT_EQ(framed.getPMColor(framed.width() - 1, framed.height() - 1), 0xFF000000u);
  // A negative margin throws, while an empty picture gives back an empty image without an
  // exception.
  EXPECT_THROW(RenderFramedImage(Solid(4, 4, 0xFF000000), f, o, -1, 0, 0), std::runtime_error);
  EXPECT_FALSE(RenderFramedImage(gfx::Image(), f, o, 5, 0, 0));
  // A margin from a script or the command line: 4 x 40020 pixels, nothing allocated.
  try {
    // The framed size would be 4 + 40000 + 16 = 40020 by 4 + 40000 + 12 = 40016, about 1.6 billion
    // pixels, so the limit has to be checked before the image is created.
    RenderFramedImage(Solid(4, 4, 0xFF000000), f, o, 20000, 0, 0);
    ADD_FAILURE() << "framed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The framed image would have more than 536000000 pixels.");
  }
}

TEST(FrameApply, FramesResultAndSourceWithOneUndoStep) {
  FakeHost host;
  const gfx::Image result = Solid(40, 30, 0xFF00FF00), source = Solid(20, 24, 0xFF0000FF);
  host.result = result;
  host.source = source;
  // The unframed pair has to be a step of its own, so that framing makes the count 2 and the undo
  // below has something to return to.
  host.history->Save(result, source);
  TFrameApplyTool tool(host);
  tool.ApplySelectedFrame(BorderFrame(50, 50, 6, 6, 6, 6), 3, 0xFFFFFFFF, 25);
  // Read before pumping: the effect code is already set when the call returns, and one worker is
  // counted although two pictures are to be framed.
  EXPECT_EQ(host.toolEffect, kFrameEffectCode);
  EXPECT_EQ(host.workers, 1);
  ASSERT_TRUE(host.PumpUntil([&] { return host.workers == 0; }));
  EXPECT_EQ(host.toolEffect, -1);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.result.width(), 40 + 6 + 12);
  EXPECT_EQ(host.result.height(), 30 + 6 + 12);
  EXPECT_EQ(host.source.width(), 20 + 6 + 12);
  EXPECT_EQ(host.source.height(), 24 + 6 + 12);
  // The middle of the 58 x 48 result, where the picture's green must show through the opening.
  EXPECT_EQ(host.result.getPMColor(29, 24), 0xFF00FF00u);
  EXPECT_EQ(host.result.getPMColor(1, 1), 0xFF000000u);
  // Border 6 plus margin 3 puts the content at 9, 9. The rectangle is kept for both pictures, each
  // with its own unframed size.
  EXPECT_EQ(KeptContentRect(host.result), gfx::IRect::MakeXYWH(9, 9, 40, 30));
  EXPECT_EQ(KeptContentRect(host.source), gfx::IRect::MakeXYWH(9, 9, 20, 24));
  EXPECT_EQ(host.history->Count(), 2);
  EXPECT_EQ(host.sourceChanges, 1);

  TUndoCommands undo(host, false);
  undo.SpeedButton5Click();
  // Undo also finishes later, so the wait covers the pending load as well as the workers. One undo
  // brings back both pictures, since they were saved as one step.
  ASSERT_TRUE(host.PumpUntil([&] { return !host.loadPending && host.workers == 0; }));
  EXPECT_EQ(host.result.width(), 40);
  EXPECT_EQ(host.source.width(), 20);
}

TEST(FrameApply, AFrameWithoutOpeningLeavesThePictures) {
  FakeHost host;
  host.result = Solid(10, 10, 0xFF00FF00);
  host.source = host.result;
  const gfx::Image before = host.result;
  TFrameApplyTool tool(host);
  // An opaque frame has an empty opening, so the job ends with a message and resets the effect
  // code instead of replacing the pictures.
  tool.ApplySelectedFrame(Solid(30, 30, 0xFF000000), 3, 0xFFFFFFFF, 0);
  ASSERT_TRUE(host.PumpUntil([&] { return host.workers == 0; }));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "Could not apply the frame. The selected frame has no transparent opening at its "
            "center.");
  EXPECT_TRUE(host.result == before);
  EXPECT_EQ(host.toolEffect, -1);
  // Nothing happens without a frame or a picture.
  tool.ApplySelectedFrame(gfx::Image(), 3, 0, 0);
  host.result = {};
  tool.ApplySelectedFrame(BorderFrame(50, 50, 6, 6, 6, 6), 3, 0, 0);
  // Checked without pumping: neither call may start a worker, and the single message is the one
  // from the first attempt.
  EXPECT_EQ(host.workers, 0);
  EXPECT_EQ(host.messages.size(), 1u);
}

TEST(FrameApply, BrushstrokesFrameOnAWorkerWithOneStep) {
  FakeHost host;
  host.result = Solid(30, 20, 0xFF00FF00);
  host.source = Solid(30, 20, 0xFF0000FF);
  host.history->Save(host.result, host.source);
  QImage atlas(250, 400, QImage::Format_RGB32);
  atlas.fill(Qt::white);
  {
    // The scope ends the painter before the atlas is converted below.
    QPainter p(&atlas);
    p.fillRect(0, 0, 250, 400, QColor(40, 40, 40));
  }
  TFrameApplyTool tool(host);
  tool.AddBrushstrokesFrame(
      gfx::Image::FromQImage(atlas.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
      0xFFFFFFFF, 10, 10);
  EXPECT_EQ(host.toolEffect, kBrushstrokesFrameEffectCode);
  ASSERT_TRUE(host.PumpUntil([&] { return host.workers == 0; }));
  EXPECT_EQ(host.toolEffect, -1);
  // The width grows from 30 to 50 and the height from 20 to 40, so 25, 20 is the middle of the
  // source and still holds its blue.
  EXPECT_EQ(host.result.width(), 50);
  EXPECT_EQ(host.source.height(), 40);
  EXPECT_EQ(host.source.getPMColor(25, 20), 0xFF0000FFu);
  EXPECT_EQ(host.history->Count(), 2);
}
