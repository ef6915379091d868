/*
 * Runs one painting job from a photo, the selected painting paths and the settings. PLPaint takes
 * its sizes from PLSizes, rebuilds the shared atlas when its key changes, and derives Lab planes,
 * activity, roughness and curvature from the photo. These feed two matchings, whose results
 * PLTones and PLRender turn into pixels. Large planes are dropped once their last reader is done,
 * so the order of the releases is tied to the order of the steps. The path list has its own lock;
 * another is held for the whole run.
 */
#include "engines/oldpaintings/PaintLike.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/PaintLikeRender.h"
#include "platform/Exceptions.h"
#include "platform/Rounding.h"
#include "platform/System.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

using namespace U_PaintLike;

namespace {

std::mutex gPathsLock;
std::string gPaths;

// One weight per feature in PackFRow's order, used by the second matching only: the coarse A and B
// (entries 4 and 5) get the smallest, the two orientation entries (11 and 12) the largest.
const float kSecondWeights[kFeatures] = {1.0f, 0.2304f, 0.2304f, 0.25f, 0.0576f, 0.0576f, 1.0f,
                                         1.0f, 1.0f,    1.0f,    1.0f,  4.0f,    4.0f};

}  // namespace

std::string PaintLikePaths() {
  std::lock_guard<std::mutex> g(gPathsLock);
  return gPaths;
}

void SetPaintLikePaths(const std::string& paths) {
  std::lock_guard<std::mutex> g(gPathsLock);
  gPaths = paths;
}

std::vector<std::string> SplitPaintLikePaths(const std::string& paths, bool keepEmpty) {
  std::vector<std::string> out;
  size_t a = 0;
  while (true) {
    const size_t b = paths.find('|', a);
    const std::string part = paths.substr(a, b == std::string::npos ? std::string::npos : b - a);
    if (keepEmpty || !part.empty()) out.push_back(part);
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return out;
}

TPLSettings PaintLikeSliderSettings(int p1, int p2, int p3, int p4, int p5) {
  const auto slider = [](int v, int def) { return v < 0 || v > 100 ? def : v; };
  p1 = slider(p1, 50);
  p2 = slider(p2, 20);
  p3 = slider(p3, 50);
  p4 = slider(p4, 30);
  p5 = slider(p5, 50);
  TPLSettings s;
  // p1 of 0, 50 and 100 gives a Scale of 1, 2 and 4.
  const double g = std::pow(2.0, (p1 - 50) / 50.0);
  s.Scale = float(2 * g);
  // Above Scale 2 the working size shrinks in step, so that their product stays at 4000: Scale 4
  // works at 1000 pixels. At 2 or below it stays at 2000.
  s.WorkLong = plat::RoundI(std::min(1.0, 2.0 / s.Scale) * 2000);
  s.Tones = float(p2 / 100.0);
  s.Piece = float(p3 >= 50 ? std::pow(4.0, (50 - p3) / 50.0) : std::pow(2.0, (50 - p3) / 50.0));
  s.Latitude = float((100 - p3) * 1.5 / 100);
  s.Variety = float(p4 * 5 / 100.0);
  s.Detail = float(std::pow(2.0, (50 - p5) / 50.0));
  return s;
}

TPLSizes PLSizes(int w0, int h0, const TPLSettings& s, int m) {
  TPLSizes z;
  // RefLong keeps a part of a picture at the scale of the whole: K comes from the longest of the
  // three, so the part gets the same K as the full render.
  z.RefL = std::max({w0, h0, s.RefLong});
  // K never exceeds 1, so it only shrinks. A 4000 x 3000 photo with WorkLong 2000 gives K 0.5, a
  // working size of 2000 x 1500 and WorkScale 1.
  z.K = s.WorkLong >= 64 ? std::min(1.0, double(s.WorkLong) / z.RefL)
                         : std::min(1.0, 2000.0 / z.RefL);
  z.WorkScale = z.RefL * z.K / 2000;
  z.ScaleP = s.Scale <= 0 ? 1.0 : s.Scale;
  // Keeps HiLong within about 2.5 times the longest painting side, unless the floor of 0.5 takes
  // over: m 1600 and RefL 4000 bring a Scale of 2 down to 1.
  if (m > 0) z.ScaleP = std::min(z.ScaleP, std::max(0.5, 2.5 * m / z.RefL));
  z.DetailP = s.Detail <= 0 ? 1.0 : s.Detail;
  z.DetailRadius = std::max(1.0, 3 * z.WorkScale * z.DetailP);
  z.PaintLong = std::max(64, plat::RoundI(z.RefL * z.K * z.ScaleP));
  z.HiLong = std::min(8000, plat::RoundI(z.PaintLong / z.K));
  z.Ww = std::max(16, plat::RoundI(w0 * z.K));
  z.Hw = std::max(16, plat::RoundI(h0 * z.K));
  z.Kap = float(80 * std::max(0.05f, s.Piece));
  z.Mu = std::max(0.0f, s.Variety);
  z.LatRadius = float(std::max(0.0f, s.Latitude) * z.WorkScale);
  z.MergeSize = std::max(4, plat::RoundI(40 * z.WorkScale * z.WorkScale));
  return z;
}

namespace {

TPlane Interleave3(const TLabImg& lab) {
  TPlane o(lab.L.size() * 3);
  for (size_t i = 0; i < lab.L.size(); ++i) {
    o[3 * i] = lab.L[i];
    o[3 * i + 1] = lab.A[i];
    o[3 * i + 2] = lab.B[i];
  }
  return o;
}

// The photo at the working size in Lab with its tones moved toward the paintings';
// alpha, when given, gets the source's alpha (empty when opaque).
TLabImg TargetLab(const gfx::Image& source, int Ww, int Hw, double t, const TPaintingAtlas& atlas,
                  TOPTeam& team, std::vector<uint8_t>* alpha) {
  const int W0 = source.width(), H0 = source.height();
  TPixels px = PixelsOfImage(source);
  if (alpha) {
    // Read before the alpha bytes are overwritten below; releasing it for an opaque photo is what
    // makes an empty vector mean opaque.
    alpha->resize(px.size());
    bool opaque = true;
    for (size_t i = 0; i < px.size(); ++i) {
      (*alpha)[i] = uint8_t(px[i] >> 24);
      opaque &= (*alpha)[i] == 255;
    }
    if (opaque) U_WC4Base::Release(*alpha);
  }
  for (uint32_t& c : px) c |= 0xFF000000u;
  if (Ww != W0 || Hw != H0) px = ResamplePixels(px, W0, H0, Ww, Hw);
  TLabImg lab = ToLabImg(px, Ww, Hw, team);
  MoveColours(lab, 1 - t, atlas.PLTargetMean, atlas.PLTargetCov, team);
  MatchPlane(lab.L, atlas.QuantL, 1 - t, team);
  return lab;
}

// exp(-(activity / 0.8)^2): near 1 on flat areas.
float ActivityFall(float act) {
  const float a = act / 0.8f;
  return std::exp(-a * a);
}

void Deinterleave3(const TPlane& p, TLabImg& lab) {
  const size_t n = p.size() / 3;
  lab.L.resize(n);
  lab.A.resize(n);
  lab.B.resize(n);
  for (size_t i = 0; i < n; ++i) {
    lab.L[i] = p[3 * i];
    lab.A[i] = p[3 * i + 1];
    lab.B[i] = p[3 * i + 2];
  }
}

}  // namespace

void PLPaint(const gfx::Image& source, gfx::Surface& dst, const TPLSettings& settings,
             const TPLProgress& progress) {
  const std::string selection = PaintLikePaths();
  if (selection.empty()) throw plat::Exception("PaintLike: no painting picked");
  const TPLSettings set = settings;
  bool fresh = false;
  // Stays within 1 to 99, and fresh is cleared once reported, so a preview is announced once.
  const auto tick = [&](double v) {
    if (progress) progress(std::clamp(plat::RoundI(v), 1, 99), fresh);
    fresh = false;
  };
  // Covers the run to its end, because the atlas is kept between runs and rewritten here.
  std::lock_guard<std::mutex> lock(PLLock());
  const std::unique_ptr<TOPTeam> teamOwner(U_WC4Base::NewWC4Team());
  TOPTeam& team = *teamOwner;
  TPaintingAtlas& atlas = PLAtlas();

  const int W0 = source.width(), H0 = source.height();
  const std::vector<std::string> paths = SplitPaintLikePaths(selection, false);
  if (paths.empty() || paths.size() > 255)
    throw plat::Exception("PaintLike: pick 1 to 255 paintings");
  // The longest side among the paintings, from the files' headers.
  int M = 0;
  // A file whose header can't be read is passed over here; with none readable M stays 0 and
  // PLSizes doesn't limit the scale.
  for (const std::string& p : paths) try {
      const gfx::ISize s = gfx::ReadImageFileSize(QString::fromStdString(p));
      M = std::max({M, s.width, s.height});
    } catch (const std::exception&) {
    }
  const TPLSizes z = PLSizes(W0, H0, set, M);

  const std::string key = AtlasKeyOf(paths, z.PaintLong, z.HiLong, z.DetailRadius);
  if (key != atlas.AtlasKey) {
    // The key is cleared first and set only after the build, so an exception from the budget check
    // or the build leaves it empty and a half-built atlas is not taken for a finished one.
    atlas.AtlasKey.clear();
    atlas.HiRes.clear();
    CheckAtlasBudget(paths, z.PaintLong, z.HiLong);
    tick(1);
    BuildPaintingAtlas(atlas, paths, z.PaintLong, z.HiLong, z.DetailRadius, team);
    atlas.AtlasKey = key;
  }
  tick(6);

  TPLRun run;
  run.W0 = W0;
  run.H0 = H0;
  run.Ww = z.Ww;
  run.Hw = z.Hw;
  run.WorkScale = z.WorkScale;
  run.DetailRadius = z.DetailRadius;
  const int Ww = z.Ww, Hw = z.Hw;
  const size_t n = size_t(Ww) * Hw;
  const double t = std::clamp(double(set.Tones), 0.0, 1.0);
  run.P = TargetLab(source, Ww, Hw, t, atlas, team, &run.Alpha);

  TLabImg pb;
  pb.W = Ww;
  pb.H = Hw;
  const double sb = z.ScaleP * 1.25 * z.WorkScale;
  pb.L = GaussP(run.P.L, Ww, Hw, sb, team);
  pb.A = GaussP(run.P.A, Ww, Hw, sb, team);
  pb.B = GaussP(run.P.B, Ww, Hw, sb, team);
  // The blurred copy supplies the activity, roughness and orientation that are matched; the sharp
  // photo below supplies the base, the coarse colours and run.ActP.
  TDecomposition db = DecomposeLab(pb, z.DetailRadius, team, false, true);
  pb = {};
  U_WC4Base::Release(db.Base.L, db.Base.A, db.Base.B);
  TDecomposition dp = DecomposeLab(run.P, z.DetailRadius, team, true, true);
  run.Ps = std::move(dp.Base);
  run.ActP = std::move(dp.Act);
  run.Coh.resize(n);
  MatchPlane(db.Act, atlas.QuantAct, 1, team);
  MatchPlane(db.Rough, atlas.QuantR, 1, team);
  // The roughness targets of the two matchings are made when each starts.
  const TPlane rough = std::move(db.Rough);
  const float qr218 = atlas.QuantR[218], qr184 = atlas.QuantR[184];
  // Flat places keep their own roughness and busy ones are raised toward q; both get 3 on top.
  // With q 5, rough 1 and a fall of 0.2 the target is 7.
  const auto roughTarget = [&](float q) {
    TPlane rt(n);
    for (size_t i = 0; i < n; ++i)
      rt[i] = std::max(rough[i], q * (1 - ActivityFall(run.ActP[i]))) + 3;
    return rt;
  };
  TPlane act1(n), act2(n);
  {
    const float qa218 = atlas.QuantAct[218], qa184 = atlas.QuantAct[184];
    for (size_t i = 0; i < n; ++i) {
      run.Coh[i] = std::hypot(dp.Ori[2 * i], dp.Ori[2 * i + 1]);
      const float e = ActivityFall(run.ActP[i]);
      act2[i] = std::max(db.Act[i], qa218 * (1 - e));
      act1[i] = std::max(db.Act[i], qa184 * (1 - e));
    }
  }
  U_WC4Base::Release(db.Act, dp.Ori, dp.Rough);
  TPlane hes, cor;
  Curvature(run.P.L, run.Ps.L, Ww, Hw, double(0.83f) * z.DetailRadius, 0.5 * z.DetailRadius, team,
            hes, cor);
  // Made again from the source after the matchings.
  U_WC4Base::Release(run.P.L, run.P.A, run.P.B);
  // The features are made row by row where they are read: the bounds of the first
  // matching and the second matching's coarser levels, never the whole planes.
  const auto featureRows = [&](const TPlane& act) -> TFeatureRows {
    // Reads its planes only when called, so run.Ps, dp.Coarse, db.Ori, hes and cor have to stay
    // filled until both PrepareTargetFeatures calls have returned; act2 can go after the first.
    return [&, pact = &act](int y, float* scratch) -> const float* {
      PackFRow(run.Ps, dp.Coarse, *pact, db.Ori, hes, cor, y, scratch);
      return scratch;
    };
  };
  plat::ReturnFreeMemory();
  TTargetFeatures ft2 =
      PrepareTargetFeatures(featureRows(act2), Ww, Hw, z.LatRadius, 2, atlas, team);
  U_WC4Base::Release(act2);
  TTargetFeatures ft1 =
      PrepareTargetFeatures(featureRows(act1), Ww, Hw, z.LatRadius, 0, atlas, team);
  U_WC4Base::Release(act1, hes, cor);
  dp = {};
  db = {};
  // The base is held interleaved while the matchings run.
  TPlane at = Interleave3(run.Ps);
  U_WC4Base::Release(run.Ps.L, run.Ps.A, run.Ps.B);
  plat::ReturnFreeMemory();
  tick(15);

  // Stretches a coarse mapping over the whole picture and sets fresh, which the next tick reports.
  const TMatchPreview sink = [&](const TPixels& px, int w, int h) {
    const gfx::Image img = gfx::Image::MakeWrap(
        gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(), size_t(w) * 4);
    if (img.isNull()) return;
    dst.canvas()->drawImageRect(img, gfx::Rect::MakeWH(float(W0), float(H0)),
                                gfx::SamplingOptions(gfx::CubicResampler::Mitchell()));
    dst.flush();
    fresh = true;
  };
  // A negative Seed wraps as unsigned, which is well defined; the different addends give the two
  // matchings different seeds.
  const uint64_t seed = uint64_t(int64_t(set.Seed));
  TPlane rt = roughTarget(qr184);
  run.M1 = MatchPyramid(
      std::move(ft1), at, rt, Ww, Hw, z.Kap, z.Mu, z.LatRadius, {}, 0, z.MergeSize, team,
      seed * 1000003u + 12345u, atlas, [&](double x) { tick(15 + 50 * x); },
      set.PartialPictures && set.Base.isNull() ? sink : TMatchPreview());
  rt = roughTarget(qr218);
  plat::ReturnFreeMemory();
  run.M2 = MatchPyramid(
      std::move(ft2), at, rt, Ww, Hw, z.Kap, z.Mu, z.LatRadius,
      std::vector<float>(kSecondWeights, kSecondWeights + kFeatures), 2, z.MergeSize, team,
      seed * 1000003u + 777u, atlas, [&](double x) { tick(65 + 15 * x); }, nullptr);
  U_WC4Base::Release(rt);
  Deinterleave3(at, run.Ps);
  U_WC4Base::Release(at);
  // Same sizes and t as the first time, so this refills the planes released above; run.Alpha is
  // already set.
  run.P = TargetLab(source, Ww, Hw, t, atlas, team, nullptr);
  run.E.resize(n);
  // 1 on flat areas, falling to 0.4 on busy ones.
  for (size_t i = 0; i < n; ++i) run.E[i] = 0.4f + 0.6f * ActivityFall(run.ActP[i]);

  PLTones(run, atlas, team);
  tick(85);
  const TPixels px = PLRender(run, atlas, team);
  const gfx::Image result = gfx::Image::MakeWrap(
      gfx::ImageInfo::MakeBGRA(W0, H0, gfx::AlphaType::Unpremul), px.data(), size_t(W0) * 4);
  // Wipes the previews, which would otherwise show through wherever the result is not opaque.
  dst.canvas()->clear(gfx::kColorTransparent);
  if (set.Base.isNull())
    dst.canvas()->drawImage(result, 0, 0);
  else
    BlendOverBase(source, set.Base, result, dst, team);
  dst.flush();
}
