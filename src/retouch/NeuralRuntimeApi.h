#pragma once
// Our declarations of the part of the ONNX Runtime C API the neural runs use: the
// function table of API version 13, addressed by slot, and its opaque handles. The
// library is opened at run time; nothing here links to it.
#include <cstddef>
#include <cstdint>

namespace U_EraserNet::ort {

struct OrtStatus;
struct OrtEnv;
struct OrtMemoryInfo;
struct OrtSessionOptions;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtApi;

struct OrtApiBase {
  const OrtApi* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

constexpr uint32_t kApiVersion = 13;
constexpr int kLoggingLevelError = 3;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;
constexpr int kElementFloat = 1;
constexpr int kElementUInt8 = 2;

// Slots of the function table (its order is fixed by the runtime's ABI).
enum Slot : int {
  sGetErrorMessage = 2,
  sCreateEnv = 3,
  sCreateSession = 7,
  sRun = 9,
  sCreateSessionOptions = 10,
  sSetIntraOpNumThreads = 24,
  sCreateTensorWithDataAsOrtValue = 49,
  sGetTensorMutableData = 51,
  sGetTensorElementType = 60,
  sGetDimensionsCount = 61,
  sGetDimensions = 62,
  sGetTensorTypeAndShape = 65,
  sCreateCpuMemoryInfo = 69,
  sReleaseEnv = 92,
  sReleaseStatus = 93,
  sReleaseMemoryInfo = 94,
  sReleaseSession = 95,
  sReleaseValue = 96,
  sReleaseTensorTypeAndShapeInfo = 99,
  sReleaseSessionOptions = 100,
};

using GetErrorMessageFn = const char* (*)(const OrtStatus*);
using CreateEnvFn = OrtStatus* (*)(int level, const char* logId, OrtEnv** out);
using CreateSessionFn = OrtStatus* (*)(const OrtEnv*, const char* modelPath,
                                       const OrtSessionOptions*, OrtSession** out);
using RunFn = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* inputNames,
                             const OrtValue* const* inputs, size_t inputCount,
                             const char* const* outputNames, size_t outputCount,
                             OrtValue** outputs);
using CreateSessionOptionsFn = OrtStatus* (*)(OrtSessionOptions** out);
using SetIntraOpNumThreadsFn = OrtStatus* (*)(OrtSessionOptions*, int);
using CreateTensorWithDataFn = OrtStatus* (*)(const OrtMemoryInfo*, void* data, size_t bytes,
                                              const int64_t* shape, size_t shapeLen, int type,
                                              OrtValue** out);
using GetTensorMutableDataFn = OrtStatus* (*)(OrtValue*, void** out);
using GetTensorElementTypeFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int* out);
using GetDimensionsCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, size_t* out);
using GetDimensionsFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int64_t* dims,
                                       size_t count);
using GetTensorTypeAndShapeFn = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
using CreateCpuMemoryInfoFn = OrtStatus* (*)(int allocator, int memType, OrtMemoryInfo** out);
template <class T>
using ReleaseFn = void (*)(T*);

// The table seen as its slots.
struct Api {
  const OrtApi* table = nullptr;
  template <class F>
  F Get(Slot s) const {
    return reinterpret_cast<F>(reinterpret_cast<void* const*>(table)[s]);
  }
  explicit operator bool() const { return table != nullptr; }
};

}  // namespace U_EraserNet::ort
