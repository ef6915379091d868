/*
 * Lays the picked paintings side by side in one set of planes for the patch solver and keeps a
 * larger copy of each for the render. CheckAtlasBudget can refuse a selection from image sizes
 * alone, before BuildPaintingAtlas loads a piece. AtlasKeyOf gives the text that tells whether a
 * kept atlas still matches its inputs. The build goes over the pieces twice, because the shared
 * planes can be sized only when all the piece sizes are known.
 */
#include "engines/oldpaintings/PaintLikeAtlas.h"

#include <fmt/format.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "core/toolkit/Parallel.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Rounding.h"
#include "platform/gfx/Codec.h"

namespace U_PaintLike {

TPaintingAtlas& PLAtlas() {
  static TPaintingAtlas atlas;
  return atlas;
}

std::mutex& PLLock() {
  static std::mutex lock;
  return lock;
}

// Takes CIE lightness per pixel and subtracts its Gaussian blur, so the plane is signed: positive
// where a pixel is lighter than its surroundings, near zero in flat paint.
TPlane HiDetail(const TPixels& px, int w, int h, double sigma, TOPTeam& team) {
  const TPLTables& t = PLTab();
  TPlane l(size_t(w) * h);
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * w; i < size_t(y1) * w; ++i) {
      const uint32_t c = px[i];
      const double y =
          std::clamp(0.212671 * t.Decode[(c >> 16) & 0xFF] + 0.71516 * t.Decode[(c >> 8) & 0xFF] +
                         0.072169 * t.Decode[c & 0xFF],
                     0.0, 1.0);
      l[i] = float(116.0 * LabFT(t, y) - 16.0);
    }
  });
  const TPlane g = GaussP(l, w, h, sigma, team);
  for (size_t i = 0; i < l.size(); ++i) l[i] -= g[i];
  return l;
}

// The last write time sits beside each path, so a painting edited in place gives a new key. The
// order of the paths counts too, as it decides where each piece lies in the atlas.
std::string AtlasKeyOf(const std::vector<std::string>& paths, int paintLong, int hiLong,
                       double detailRadius) {
  std::string key = fmt::format("{}|{}|{:.3f}", paintLong, hiLong, detailRadius);
  for (const std::string& p : paths) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(std::filesystem::u8path(p), ec);
    if (ec) throw plat::EInOutError("PaintLike: " + p + " not found");
    key += "|" + p + "|" + std::to_string(time.time_since_epoch().count());
  }
  return key;
}

int64_t CheckAtlasBudget(const std::vector<std::string>& paths, int paintLong, int hiLong) {
  int64_t total = 0;
  for (const std::string& p : paths) {
    gfx::ISize s{0, 0};
    try {
      s = gfx::ReadImageFileSize(QString::fromStdString(p));
    } catch (const std::exception&) {
      continue;  // the build reports the file
    }
    if (s.width <= 0 || s.height <= 0) continue;
    s = gfx::ReducedSize(s, hiLong);
    const int m = std::max(s.width, s.height);
    // A lone painting is also enlarged, the same condition the build passes to LoadPiece as count
    // == 1. A size of 2000 x 1500 with paintLong 1000 gives f = 0.5 and adds 1000 x 750 = 750,000
    // pixels.
    const bool resize = m > paintLong || (paths.size() == 1 && m < paintLong);
    const double f = resize ? double(paintLong) / m : 1.0;
    total += int64_t(std::max(16.0, std::round(s.width * f))) *
             int64_t(std::max(16.0, std::round(s.height * f)));
  }
  if (total > kMaxAtlasPixels)
    throw plat::EOutOfMemory(fmt::format(
        "PaintLike: the paintings need {:.1f} megapixels of atlas, at most {:.0f} are allowed; "
        "pick fewer or smaller paintings or a smaller brush size",
        total / 1e6, kMaxAtlasPixels / 1e6));
  return total;
}

void BuildPaintingAtlas(TPaintingAtlas& a, const std::vector<std::string>& paths, int paintLong,
                        int hiLong, double detailRadius, TOPTeam& team) {
  const int count = int(paths.size());
  a.HiRes.assign(count, THi());
  // Each piece adds its width plus one gap column, and starting at -1 takes off the gap after the
  // last. Widths 100 and 50 give -1 + 101 + 51 = 151, with the second piece starting at column
  // 101.
  a.AtlasW = -1;
  a.AtlasH = 0;
  std::vector<TPiece> pieces(count);
  for (int i = 0; i < count; ++i) {
    TPiece& pc = pieces[i];
    LoadPiece(pc, paths[i], paintLong, hiLong, count == 1, detailRadius, team);
    THi& hi = a.HiRes[i];
    hi.W = pc.HiW;
    hi.H = pc.HiH;
    hi.Rw = float(double(pc.HiW) / pc.Lab.W);
    hi.Rh = float(double(pc.HiH) / pc.Lab.H);
    // The detail plane has to be taken before Crisp changes the pixels and before Px takes them
    // over.
    hi.D = HiDetail(pc.Hi, hi.W, hi.H, 2.5 * hi.Rw, team);
    if (hiLong * 0.85 > std::max(hi.W, hi.H)) Crisp(pc.Hi, hi.W, hi.H, 1.0, 0.7, team);
    hi.Px = std::move(pc.Hi);
    U_WC4Base::Release(pc.Hi);
    a.AtlasW += pc.Lab.W + 1;
    a.AtlasH = std::max(a.AtlasH, pc.Lab.H);
  }
  const size_t n = size_t(a.AtlasW) * a.AtlasH;
  a.AtlasLab.assign(3 * n, 0.0f);
  a.AtlasFeat.assign(kFeatures * n, 0.0f);
  a.AtlasR.assign(n, 0.0f);
  // Gap columns and the area below shorter pieces keep 255, since the copy loop writes only inside
  // the pieces.
  a.AtlasOwner.assign(n, 255);
  a.PieceRects.assign(count, TPieceRect());
  int x0 = 0;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    const TPiece& pc = pieces[i];
    const int w = pc.Lab.W, h = pc.Lab.H;
    a.PieceRects[i] = {x0, 0, x0 + w, h};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t s = size_t(y) * w + x, d = size_t(y) * a.AtlasW + x0 + x;
        a.AtlasLab[3 * d] = pc.Lab.L[s];
        a.AtlasLab[3 * d + 1] = pc.Lab.A[s];
        a.AtlasLab[3 * d + 2] = pc.Lab.B[s];
        std::copy_n(pc.F.data() + kFeatures * s, kFeatures, a.AtlasFeat.data() + kFeatures * d);
        a.AtlasR[d] = pc.R[s];
        a.AtlasOwner[d] = uint8_t(i);
      }
    x0 += w + 1;
    total += size_t(w) * h;
  }
  // The statistics come from the joined pieces and not from the atlas planes, whose zero-filled
  // gaps and padding would pull the quantiles, mean and covariance towards zero.
  TPlane jl, ja, jb, jact, jr;
  for (auto* p : {&jl, &ja, &jb, &jact, &jr}) p->reserve(total);
  for (const TPiece& pc : pieces) {
    jl.insert(jl.end(), pc.Lab.L.begin(), pc.Lab.L.end());
    ja.insert(ja.end(), pc.Lab.A.begin(), pc.Lab.A.end());
    jb.insert(jb.end(), pc.Lab.B.begin(), pc.Lab.B.end());
    jact.insert(jact.end(), pc.Act.begin(), pc.Act.end());
    jr.insert(jr.end(), pc.R.begin(), pc.R.end());
  }
  pieces.clear();
  a.QuantL = QuantileTable(jl);
  a.QuantAct = QuantileTable(jact);
  a.QuantR = QuantileTable(jr);
  PlaneStats3(jl, ja, jb, a.PLTargetMean, a.PLTargetCov);
}

}  // namespace U_PaintLike
