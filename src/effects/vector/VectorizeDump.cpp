/*
 * Writes pixel words or a label map as PNG files while the vectorizer's dump is on; DumpLabelMap
 * turns labels into colours and hands them to DumpVectPicture.
 */
#include "effects/vector/VectorizeDump.h"

#include <QString>

#include "core/DiagFolder.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Image.h"

void DumpVectPicture(const std::string& name, const std::vector<uint32_t>& px, int w, int h) {
  // The length must match exactly, because the copy reads w * 4 bytes for each row.
  if (!DiagOn(TDiagDump::Vectorize) || w <= 0 || h <= 0 || px.size() != size_t(w) * h) return;
  gfx::EncodeImageFile(
      gfx::Image::MakeCopy(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4),
      QString::fromStdString(DiagPath(TDiagDump::Vectorize, name + ".png")));
}

void DumpLabelMap(const TVectorizeWork& v, const std::string& name) {
  if (!DiagOn(TDiagDump::Vectorize)) return;
  std::vector<uint32_t> px(v.LabelMap.size());
  for (size_t p = 0; p < px.size(); ++p)
    px[p] = 0xFF000000u | (uint32_t(v.LabelMap[p]) & 0xFFFFFFu);
  DumpVectPicture(name, px, v.w, v.h);
}
