/*
 * Prints a small picture to a PDF in a temporary folder and checks that one page results and that
 * an empty picture is refused.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include "workspace/PrintPicture.h"

TEST(PrintPicture, WritesOnePdfPage) {
  QTemporaryDir dir;
  const QString path = dir.filePath("out.pdf");
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  QImage img(16, 8, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::red);
  ASSERT_TRUE(ws::PrintPicture(printer, img, 10, ws::PrintScaleMode::BestFit, 300));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  EXPECT_TRUE(data.startsWith("%PDF"));
  // The character after /Page keeps the page tree's /Type /Pages from being counted.
  EXPECT_EQ(data.count("/Type /Page\n") + data.count("/Type /Page\r") + data.count("/Type /Page "),
            1);
  EXPECT_FALSE(ws::PrintPicture(printer, QImage(), 10, ws::PrintScaleMode::BestFit, 300));
}
