#include "app/Headless.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "brushes/Repository.h"
#include "core/DiagFolder.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/WorkerTeam.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/ParameterTable.h"
#include "effects/photolab/BrushstrokesFrame.h"
#include "effects/photolab/LUT.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"
#include "scripting/ScriptPictureOps.h"
#include "workspace/SavePicture.h"

namespace {

// The result by its extension: PNG through the parallel writer at the encoder's 96 dpi
// (its pixels are the encoder's), the other formats through the encoder at quality 80.
void WriteResult(const gfx::Image& image, const std::string& path) {
  if (LowerExtension(path) == ".png")
    WriteImageFile(image, path, 80, 96, DefaultWorkerCount());
  else
    EncodeImageFile(image, path, 80);
}

bool SameText(const std::string& a, const char* b) {
  return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

int IntOr(const std::string& s, int def) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  long long v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || p != e || v < INT_MIN || v > INT_MAX) return def;
  return int(v);
}

struct TSilentArgs {
  std::string Input, Output;
  int P[5] = {-1, -1, -1, -1, -1};
  int Code = 308;
  int Angular = 0;
  bool Diag = false;
};

// -1 when there is no --silent.
int ParseArgs(const std::vector<std::string>& args, TSilentArgs& a) {
  int silent = -1;
  const int n = int(args.size());
  for (int i = 0; i < n; ++i) {
    if (SameText(args[i], "--silent"))
      silent = i;
    else if (SameText(args[i], "--angular"))
      a.Angular = i + 1 < n ? IntOr(args[i + 1], 0) : 0;
    else if (SameText(args[i], "--diag"))
      a.Diag = true;
  }
  if (silent < 0) return -1;
  auto at = [&](int k) { return silent + k < n ? args[silent + k] : std::string(); };
  a.Input = at(1);
  a.Output = at(2);
  for (int i = 0; i < 5; ++i) a.P[i] = IntOr(at(3 + i), -1);
  a.Code = IntOr(at(8), 308);
  return silent;
}

gfx::Image DecodeFile(const std::string& path) {
  try {
    return gfx::DecodeImageFile(QString::fromStdString(path));
  } catch (const gfx::EPictureTooLarge&) {
    throw;
  } catch (const gfx::ECodecError&) {
    return {};
  }
}

std::string Render(const TSilentArgs& a) {
  // The main window's creation reads the advanced settings; so does this render.
  LoadAdvancedSettings();

  const int code = a.Code;
  const bool frameOp = code == 900 || code == 901;
  if (code < 0 || code / 100 > 9 || code % 100 > 19 || (!frameOp && !HasEffectRoutine(code)))
    throw plat::Exception(plat::Format("unknown effect %d", code));

  auto params = std::make_unique<TParameterTable>();
  InitializeParameters(*params);
  // The runner's stand-in for the main window; left installed, like the forms.
  auto* host = new THeadlessEffectHost();
  for (int slot = 0; slot < kParameterSlots; ++slot) host->SetParameters(slot, (*params)[slot]);
  SetEffectHost(host);
  // Installs the repository's hooks; its pictures decode when an effect reads them.
  Repository();
  // Nobody sees a partial result here: none is kept.
  SetIntermediateResultsShown(false);
  int p[5];
  const TParameters& rec = (*params)[ParameterSlot(code)];
  // Frame codes take a frame number and a margin; effects take sliders.
  for (int i = 0; i < 5; ++i)
    p[i] = a.P[i] < 0 ? rec.Value(i + 1) : frameOp ? a.P[i] : ClampSliderValue(a.P[i]);

  const QFileInfo in(QString::fromStdString(a.Input));
  if (a.Input.empty() || !in.exists() || !in.isFile())
    throw plat::Exception("input not found: " + a.Input);
  const gfx::Image source = DecodeFile(a.Input).makeRasterImage();
  if (!source) throw plat::Exception("failed to decode: " + a.Input);
  // As in the window after opening: the picture is the source and the one shown.
  host->SetSourceImage(source);
  host->SetDisplayedImage(source);

  // The LUTs effect grades with the first built-in LUT.
  if (code == 404) SetLUTSourceProvider([] { return BuiltInLUT(); });
  if (frameOp) {
    // The frame choice of a main window just made: margin 20, white.
    constexpr int kMarginSize = 20;
    constexpr uint32_t kMarginColor = 0xFFFFFFFF;
    int q1 = p[0], q2 = p[1];
    gfx::Image framed;
    if (code == 900) {
      const gfx::Image atlas = Repository().TemplateMatchingBrushes;
      if (!atlas) throw plat::Exception("no brush atlas for the brushstrokes frame");
      if (q1 < 1) q1 = 60;
      if (q2 < 1) q2 = 40;
      q2 = std::clamp(q2, 10, 200);
      framed = PaintBrushstrokesFrame(source, atlas, kMarginColor, q1, q2).Framed;
      if (!framed) throw plat::Exception("the brushstrokes frame could not be made");
    } else {
      std::vector<gfx::Image> frames;
      for (const auto& item : Repository().FrameItems())
        if (item.second && item.second.width() > 0) frames.push_back(item.second);
      if (frames.empty()) throw plat::Exception("no frames in the gallery");
      const int count = int(frames.size());
      if (q1 < 0 || q1 >= count)
        throw plat::Exception(
            plat::Format("frame #%d not found (indexes are #0..#%d)", q1, count - 1));
      if (q2 < 1) q2 = kMarginSize;
      framed = ApplyPictureFrame(source, frames[size_t(q1)], q2, kMarginColor, 0);
      if (framed == source) throw plat::Exception(plat::Format("frame #%d could not be read", q1));
    }
    WriteResult(framed, a.Output);
    return plat::Format("ok effect=%d %dx%d -> %dx%d P=%d,%d", code, source.width(),
                        source.height(), framed.width(), framed.height(), q1, q2);
  }

  auto surface = gfx::Surface::MakeRaster(source.width(), source.height());
  if (!surface) throw plat::EOutOfMemory("Out of memory");
  if (a.Angular > 0) SetThreadOptionOverride(true, a.Angular, false);
  if (a.Diag) {
    const std::string beside =
        std::filesystem::absolute(std::filesystem::path(a.Output)).parent_path().string();
    SetDiagFolder(TDiagDump::Effects, beside);
    SetDiagFolder(TDiagDump::Angular, beside);
  }
  ProcessEffectOnSurface(source, *surface, code, p[0], p[1], p[2], p[3], p[4], false);
  const gfx::Image result = surface->makeImageSnapshot();

  WriteResult(result, a.Output);
  // The process ends right after the render; its exit frees the result's pixels faster
  // than freeing them here, with the workers still alive, would.
  static std::shared_ptr<gfx::Surface> kept;
  kept = std::move(surface);
  return plat::Format("ok effect=%d %dx%d P=%d,%d,%d,%d,%d", code, source.width(), source.height(),
                      p[0], p[1], p[2], p[3], p[4]);
}

QString StatusPath(const std::string& output) {
  const QString out = QString::fromStdString(output);
  const QString folder = out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath();
  return QDir(folder).filePath(QStringLiteral("silent_status.txt"));
}

// Beside the output; on standard error when it cannot be written there.
void WriteStatus(const std::string& output, const std::string& status) {
  bool written = false;
  try {
    QSaveFile f(StatusPath(output));
    const QByteArray line = QByteArray::fromStdString(status);
    written = f.open(QIODevice::WriteOnly) && f.write(line) == line.size() && f.commit();
  } catch (...) {
  }
  if (!written) std::fprintf(stderr, "%s\n", status.c_str());
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

bool HasSilentSwitch(const std::vector<std::string>& args) {
  for (const std::string& s : args)
    if (SameText(s, "--silent")) return true;
  return false;
}

long long SilentInputBytes(const std::vector<std::string>& args) {
  TSilentArgs a;
  if (ParseArgs(args, a) < 0 || a.Input.empty()) return -1;
  std::error_code error;
  const auto n = std::filesystem::file_size(a.Input, error);
  return error ? -1 : static_cast<long long>(n);
}

bool RunHeadlessRender(const std::vector<std::string>& args, int& exitCode) {
  TSilentArgs a;
  if (ParseArgs(args, a) < 0) return false;
  std::string status;
  exitCode = 0;
  // A status left by an earlier run must not outlive this one if it ends abruptly.
  QFile::remove(StatusPath(a.Output));
  try {
    status = Render(a);
  } catch (const std::exception& e) {
    status = std::string("ERROR ") + plat::ExceptionClassName(e) + ": " + e.what();
    exitCode = 1;
  } catch (...) {
    status = "ERROR Exception: unknown failure";
    exitCode = 1;
  }
  WriteStatus(a.Output, status);
  return true;
}
