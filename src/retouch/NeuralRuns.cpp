// Loading the runtime, the sessions of the two add-ons and their model runs.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "retouch/NeuralAddOns.h"
#include "retouch/NeuralRuntime.h"
#include "retouch/NeuralRuntimeApi.h"
#include "retouch/Upscale.h"

namespace fs = std::filesystem;

namespace U_EraserNet {

using namespace ort;

// Read only while a session is being created; a later change takes effect after UnloadNetRuntime
// has dropped the session.
std::atomic<int> NetThreadCount{0};

namespace {

// Unit state, guarded by NetLock (the runs read the handles while NetActiveRuns > 0,
// when nothing changes them).
struct TRuntime {
  int State = 0;  // 0 not tried, 1 loaded, 2 failed
  void* Library = nullptr;
  Api A;
  OrtEnv* Env = nullptr;
  OrtMemoryInfo* Memory = nullptr;
  // Per add-on, indexed by TNetAddOn: 0 not tried, 1 ready, 2 failed or no model found. A 2 stays
  // until UnloadNetRuntime resets it, so later runs return at once instead of repeating the load.
  int SessionState[2] = {0, 0};
  OrtSession* Session[2] = {nullptr, nullptr};
  std::string Error;
};

TRuntime& R() {
  static TRuntime r;
  return r;
}

// Separate from NetLock because SetError is called with NetLock already held, and so that
// NetRuntimeError need not wait for a slow load.
std::mutex& ErrorLock() {
  static std::mutex m;
  return m;
}

void SetError(const std::string& message) {
  std::lock_guard lock(ErrorLock());
  R().Error = message;
}

// A null status means success. The message text belongs to the status, so it is copied before the
// release.
void CheckOrtStatus(OrtStatus* status) {
  if (!status) return;
  const std::string message = R().A.Get<GetErrorMessageFn>(sGetErrorMessage)(status);
  R().A.Get<ReleaseFn<OrtStatus>>(sReleaseStatus)(status);
  throw ENet(message);
}

// A runtime in the per-user folder is loaded only when it still matches the digest
// kept beside it at installation.
bool RuntimeVerified(const std::string& folder) {
  // Folders other than the two per-user ones are accepted without a digest, as no installation
  // here writes one for them.
  if (folder != NetAddOnUserFolder(TNetAddOn::naEraser) &&
      folder != NetAddOnUserFolder(TNetAddOn::naUpscaler))
    return true;
  // Reads the file NetUnpackZip writes; >> drops its line end. A missing file leaves expected
  // empty and the runtime is refused.
  std::ifstream in(fs::path(folder) / (std::string(kNetRuntimeLibrary) + ".sha256"));
  std::string expected;
  in >> expected;
  return !expected.empty() &&
         expected == FileSha256((fs::path(folder) / kNetRuntimeLibrary).string());
}

void LoadRuntime() {
  TRuntime& r = R();
  // Set to failed first, so every early return and every exception below leaves 2; only the last
  // line turns it into 1.
  r.State = 2;
  std::string tried;
  // Searches the folders of both add-ons, so a runtime installed with one also serves the other. A
  // refused or unloadable copy does not end the search; its reason is reported only if nothing
  // else loads.
  for (TNetAddOn a : {TNetAddOn::naEraser, TNetAddOn::naUpscaler}) {
    for (const std::string& folder : NetAddOnFolders(a)) {
      if (!NetHasFile(folder, kNetRuntimeLibrary)) continue;
      if (!RuntimeVerified(folder)) {
        tried = "The neural runtime in " + folder + " does not match its installation";
        continue;
      }
      r.Library = dlopen((fs::path(folder) / kNetRuntimeLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (r.Library) break;
      tried = std::string("The neural runtime could not be loaded: ") + dlerror();
    }
    if (r.Library) break;
  }
  if (!r.Library) {
    // Last resort: a bare name makes the system loader search its own paths.
    r.Library = dlopen(kNetRuntimeLibrary, RTLD_NOW | RTLD_LOCAL);
    // A runtime that stays mapped after its add-on was removed is found by name too.
    link_map* map = nullptr;
    if (r.Library &&
        (dlinfo(r.Library, RTLD_DI_LINKMAP, &map) != 0 || !map || !fs::exists(map->l_name))) {
      // Gives back the reference this dlopen took; l_name is the path the library was mapped from,
      // and it no longer exists.
      dlclose(r.Library);
      r.Library = nullptr;
    }
  }
  if (!r.Library) {
    SetError(tried.empty()
                 ? std::string("The neural runtime (") + kNetRuntimeLibrary + ") is not installed"
                 : tried);
    return;
  }
  using GetBaseFn = const OrtApiBase* (*)();
  auto getBase = reinterpret_cast<GetBaseFn>(dlsym(r.Library, "OrtGetApiBase"));
  const OrtApiBase* base = getBase ? getBase() : nullptr;
  // GetApi returns null when the library does not support the requested API version, which the
  // next test reports as unusable.
  r.A.table = base && base->GetApi ? base->GetApi(kApiVersion) : nullptr;
  if (!r.A) {
    SetError("The neural runtime library is not a usable ONNX Runtime");
    return;
  }
  CheckOrtStatus(r.A.Get<CreateEnvFn>(sCreateEnv)(kLoggingLevelError, "Marquevellin", &r.Env));
  CheckOrtStatus(r.A.Get<CreateCpuMemoryInfoFn>(sCreateCpuMemoryInfo)(kArenaAllocator,
                                                                      kMemTypeDefault, &r.Memory));
  r.State = 1;
}

// Call with NetLock held. Throws ENet when the runtime reports an error; a missing model or an
// unusable runtime returns with the state left at 2.
void CreateNetSession(TNetAddOn addOn) {
  TRuntime& r = R();
  const int i = int(addOn);
  r.SessionState[i] = 2;
  std::string model;
  for (const std::string& folder : NetAddOnFolders(addOn))
    if (NetHasFile(folder, NetModelFileName(addOn))) {
      model = (fs::path(folder) / NetModelFileName(addOn)).string();
      break;
    }
  if (model.empty()) return;
  if (r.State == 0) {
    try {
      LoadRuntime();
    } catch (const ENet& e) {
      SetError(e.Message());
      throw;
    }
  }
  // Reached with 2 when an earlier attempt, perhaps for the other add-on, failed to load the
  // runtime; that error text is kept.
  if (r.State != 1) return;
  OrtSessionOptions* options = nullptr;
  CheckOrtStatus(r.A.Get<CreateSessionOptionsFn>(sCreateSessionOptions)(&options));
  struct Release {
    OrtSessionOptions* o;
    ~Release() { R().A.Get<ReleaseFn<OrtSessionOptions>>(sReleaseSessionOptions)(o); }
  } release{options};
  try {
    CheckOrtStatus(r.A.Get<SetIntraOpNumThreadsFn>(sSetIntraOpNumThreads)(
        options, std::max(0, NetThreadCount.load())));
    CheckOrtStatus(
        r.A.Get<CreateSessionFn>(sCreateSession)(r.Env, model.c_str(), options, &r.Session[i]));
  } catch (const ENet& e) {
    SetError(e.Message());
    throw;
  }
  r.SessionState[i] = 1;
}

// The state check and the increment share one hold of NetLock, so UnloadNetRuntime cannot slip in
// between them when called through RunWhenNetIdle. If session creation throws, the count is
// untouched.
bool AcquireNetSession(TNetAddOn addOn) {
  std::lock_guard lock(NetLock());
  TRuntime& r = R();
  if (r.SessionState[int(addOn)] == 0) CreateNetSession(addOn);
  if (r.SessionState[int(addOn)] != 1) return false;
  ++NetActiveRuns;
  return true;
}

// Floating-point exceptions stay masked while a model runs.
struct FpMask {
  std::fenv_t saved;
  // feholdexcept saves the environment and clears the flags; fesetenv restores it without raising
  // what the run accumulated. This covers the calling thread only.
  FpMask() { std::feholdexcept(&saved); }
  ~FpMask() { std::fesetenv(&saved); }
};

struct ValueGuard {
  OrtValue* v = nullptr;
  ~ValueGuard() {
    if (v) R().A.Get<ReleaseFn<OrtValue>>(sReleaseValue)(v);
  }
};

// Must outlive the ValueGuards of a run, since their release still calls into the library. The
// runs declare it outside the try block, so the count drops after the tensors are gone.
struct RunGuard {
  bool acquired = false;
  ~RunGuard() {
    if (acquired) --NetActiveRuns;
  }
};

// The tensor wraps the caller's memory without copying it, so the buffer must stay in place,
// unresized, until the value is released.
OrtValue* Tensor(void* data, size_t bytes, const std::vector<int64_t>& shape, int type) {
  OrtValue* v = nullptr;
  CheckOrtStatus(R().A.Get<CreateTensorWithDataFn>(sCreateTensorWithDataAsOrtValue)(
      R().Memory, data, bytes, shape.data(), shape.size(), type, &v));
  return v;
}

// The output's data when it has the given shape and element type; null otherwise.
void* OutputData(OrtValue* out, const std::vector<int64_t>& shape, int type) {
  // The returned pointer belongs to the value in out and dies with its ValueGuard. Comparing the
  // shape first keeps the callers' index arithmetic within the data.
  const Api& a = R().A;
  OrtTensorTypeAndShapeInfo* info = nullptr;
  CheckOrtStatus(a.Get<GetTensorTypeAndShapeFn>(sGetTensorTypeAndShape)(out, &info));
  struct Release {
    OrtTensorTypeAndShapeInfo* i;
    ~Release() {
      R().A.Get<ReleaseFn<OrtTensorTypeAndShapeInfo>>(sReleaseTensorTypeAndShapeInfo)(i);
    }
  } release{info};
  size_t count = 0;
  CheckOrtStatus(a.Get<GetDimensionsCountFn>(sGetDimensionsCount)(info, &count));
  if (count != shape.size()) return nullptr;
  std::vector<int64_t> dims(count);
  CheckOrtStatus(a.Get<GetDimensionsFn>(sGetDimensions)(info, dims.data(), count));
  if (dims != shape) return nullptr;
  // A differing element type would be read past its end.
  int element = 0;
  CheckOrtStatus(a.Get<GetTensorElementTypeFn>(sGetTensorElementType)(info, &element));
  if (element != type) return nullptr;
  void* data = nullptr;
  CheckOrtStatus(a.Get<GetTensorMutableDataFn>(sGetTensorMutableData)(out, &data));
  return data;
}

void Run(TNetAddOn addOn, const std::vector<const char*>& inputNames,
         const std::vector<OrtValue*>& inputs, ValueGuard& output) {
  // Both models must name their output "result". output.v goes in null, which tells the runtime to
  // allocate the tensor itself.
  const char* outName = "result";
  CheckOrtStatus(R().A.Get<RunFn>(sRun)(R().Session[int(addOn)], nullptr, inputNames.data(),
                                        inputs.data(), inputs.size(), &outName, 1, &output.v));
}

}  // namespace

std::string NetRuntimeError() {
  std::lock_guard lock(ErrorLock());
  return R().Error;
}

void UnloadNetRuntime() {
  TRuntime& r = R();
  // The release functions live in the library, so everything is released before dlclose, with the
  // sessions ahead of the environment. The table points into the library too and is cleared with
  // it.
  if (r.A) {
    if (r.Memory) r.A.Get<ReleaseFn<OrtMemoryInfo>>(sReleaseMemoryInfo)(r.Memory);
    for (OrtSession* s : r.Session)
      if (s) r.A.Get<ReleaseFn<OrtSession>>(sReleaseSession)(s);
    if (r.Env) r.A.Get<ReleaseFn<OrtEnv>>(sReleaseEnv)(r.Env);
  }
  r.Memory = nullptr;
  r.Env = nullptr;
  r.Session[0] = r.Session[1] = nullptr;
  r.SessionState[0] = r.SessionState[1] = 0;
  r.A = Api{};
  if (r.Library) dlclose(r.Library);
  r.Library = nullptr;
  r.State = 0;
  SetError({});
}

std::vector<uint32_t> NetEraserRun(const std::vector<uint32_t>& pixels,
                                   const std::vector<uint8_t>& mask, int w, int h) {
  if (w < 8 || h < 8 || pixels.size() < size_t(w) * h || mask.size() < size_t(w) * h) return {};
  {
    std::lock_guard lock(NetLock());
    if (R().SessionState[int(TNetAddOn::naEraser)] == 2) return {};
  }
  FpMask fp;
  RunGuard run;
  try {
    run.acquired = AcquireNetSession(TNetAddOn::naEraser);
    if (!run.acquired) return {};
    const size_t n = size_t(w) * h;
    // Colours are stored as whole planes, red, green, then blue. For 8 x 8 pixels n is 64, so
    // pixel 5 lands at 5, 69 and 133.
    std::vector<uint8_t> image(3 * n), known(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t p = pixels[i];
      if ((p >> 24) != 255) return {};
      image[i] = uint8_t(p >> 16);
      image[n + i] = uint8_t(p >> 8);
      image[2 * n + i] = uint8_t(p);
      // The model's mask runs the other way round: 255 marks pixels to keep, 0 those to fill.
      known[i] = mask[i] == 0 ? 255 : 0;
    }
    ValueGuard in1, in2, out;
    in1.v = Tensor(image.data(), image.size(), {1, 3, h, w}, kElementUInt8);
    in2.v = Tensor(known.data(), known.size(), {1, 1, h, w}, kElementUInt8);
    Run(TNetAddOn::naEraser, {"image", "mask"}, {in1.v, in2.v}, out);
    const auto* res = static_cast<const uint8_t*>(OutputData(out.v, {1, 3, h, w}, kElementUInt8));
    if (!res) return {};
    // Starts from the source, so pixels outside the mask stay bit for bit the same whatever the
    // model returned there.
    std::vector<uint32_t> result(pixels.begin(), pixels.begin() + ptrdiff_t(n));
    for (size_t i = 0; i < n; ++i)
      if (mask[i])
        result[i] =
            0xFF000000u | uint32_t(res[i]) << 16 | uint32_t(res[n + i]) << 8 | res[2 * n + i];
    return result;
  } catch (...) {
    return {};
  }
}

std::vector<uint32_t> NetUpscalerRun(const uint32_t* pixels, size_t count, int w, int h,
                                     const TNetRunProgress& progress) {
  if (w < 1 || h < 1 || !pixels || count < size_t(w) * h) return {};
  {
    std::lock_guard lock(NetLock());
    if (R().SessionState[int(TNetAddOn::naUpscaler)] == 2) return {};
  }
  // Read once, so a change of the setting during the run cannot alter the grid.
  int t = U_Upscale::NetTileSize.load();
  if (t < 64) t = 384;
  // Rounds up: w = 1000 with t = 384 gives 3 columns, the last covering 768 to 1000.
  const int nx = (w + t - 1) / t, ny = (h + t - 1) / t;
  FpMask fp;
  RunGuard run;
  try {
    run.acquired = AcquireNetSession(TNetAddOn::naUpscaler);
    if (!run.acquired) return {};
    const int W4 = 4 * w;
    std::vector<uint32_t> result(size_t(W4) * 4 * h);
    std::vector<float> input;
    for (int i = 0; i < ny; ++i)
      for (int j = 0; j < nx; ++j) {
        const int x0 = j * t, y0 = i * t, x1 = std::min(w, x0 + t), y1 = std::min(h, y0 + t);
        // Each tile is fed with up to 24 extra pixels per side, cut at the image edge, to give the
        // model context across seams. The second column of that example reads 360 to 792, so tw is
        // 432.
        const int px0 = std::max(0, x0 - 24), py0 = std::max(0, y0 - 24);
        const int px1 = std::min(w, x1 + 24), py1 = std::min(h, y1 + 24);
        const int tw = px1 - px0, th = py1 - py0;
        const size_t plane = size_t(tw) * th;
        // The previous pass's tensor was released at the end of its scope, so resizing the buffer
        // it wrapped is fine here.
        input.resize(3 * plane);
        for (int y = 0; y < th; ++y)
          for (int x = 0; x < tw; ++x) {
            const uint32_t p = pixels[size_t(py0 + y) * w + px0 + x];
            const size_t k = size_t(y) * tw + x;
            input[k] = float((p >> 16) & 255) / 255;
            input[plane + k] = float((p >> 8) & 255) / 255;
            input[2 * plane + k] = float(p & 255) / 255;
          }
        ValueGuard in, out;
        in.v = Tensor(input.data(), input.size() * sizeof(float), {1, 3, th, tw}, kElementFloat);
        Run(TNetAddOn::naUpscaler, {"image"}, {in.v}, out);
        const auto* res = static_cast<const float*>(
            OutputData(out.v, {1, 3, 4 * int64_t(th), 4 * int64_t(tw)}, kElementFloat));
        if (!res) return {};
        const size_t oplane = 16 * plane;
        auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
        for (int row = 4 * y0; row < 4 * y1; ++row)
          for (int col = 4 * x0; col < 4 * x1; ++col) {
            // Skips the enlarged margin: in the second column, col 1536 maps to 1536 - 4 * 360 =
            // 96, which is 4 * 24. Only the tile's own area is written, so tiles never overlap in
            // the result.
            const size_t k = size_t(row - 4 * py0) * 4 * tw + (col - 4 * px0);
            result[size_t(row) * W4 + col] = 0xFF000000u | byte(res[k]) << 16 |
                                             byte(res[oplane + k]) << 8 | byte(res[2 * oplane + k]);
          }
        if (progress) {
          bool cancel = false;
          // Called without NetLock but with the run still counted, so a callback that calls
          // NetRemove gets false after its tries. Cancelling on the last tile also discards the
          // result.
          progress(i * nx + j + 1, nx * ny, cancel);
          if (cancel) return {};
        }
      }
    return result;
  } catch (...) {
    return {};
  }
}

}  // namespace U_EraserNet
