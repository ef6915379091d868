/*
 * Turns sRGB colours into CIE Lab, writes planes to .npy files, reads them back and reports how
 * long the stages of a run take. Each typed save names its element type and byte count and leaves
 * header, padding and error checks to WriteNpy. The plane dumps go the same way once DumpPath has
 * given them a file name. The timer keeps its state in globals behind one mutex, and a stage is
 * measured from one StageMark to the next.
 */
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/DiagFolder.h"
#include "core/toolkit/Toolkit.h"
#include "platform/Exceptions.h"

namespace U_WC4Base {

// Takes c on a 0..1 scale, not 0..255. The two branches meet at about 0.00313, and negative input
// stays on the straight one, so pow never gets a negative base.
double SrgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The cube root is taken through log, which the threshold keeps away from zero and negatives. At t
// = 0 the straight branch gives 16/116, which makes l exactly the 0 of black in RgbToLab.
double LabF(double t) { return t > 0.008856 ? std::exp(std::log(t) / 3) : 7.787 * t + 16.0 / 116; }

void RgbToLab(double r, double g, double b, double& l, double& a, double& bb) {
  const double rl = SrgbToLinear(r), gl = SrgbToLinear(g), bl = SrgbToLinear(b);
  // Each divisor is about the sum of its row's weights, so r = g = b = 1 gives x, y and z near 1,
  // hence l = 100 with a and bb close to 0.
  const double x = (0.4124 * rl + 0.3576 * gl + 0.1805 * bl) / 0.95047;
  const double y = (0.2126 * rl + 0.7152 * gl + 0.0722 * bl) / 1.0;
  const double z = (0.0193 * rl + 0.1192 * gl + 0.9505 * bl) / 1.08883;
  const double fy = LabF(y);
  l = 116 * fy - 16;
  a = 500 * (LabF(x) - fy);
  bb = 200 * (fy - LabF(z));
}

// Dimensions come outermost first, and their product times the element size has to equal
// byteCount.
void WriteNpy(const std::string& path, const std::string& typeCode, const void* data,
              size_t byteCount, const std::vector<int>& dims) {
  std::string shape;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) shape += ", ";
    shape += std::to_string(dims[i]);
  }
  // A Python tuple of one element needs its comma: (5,) and not (5).
  if (dims.size() == 1) shape += ",";
  std::string header =
      "{'descr': '" + typeCode + "', 'fortran_order': False, 'shape': (" + shape + "), }";
  // The 11 are the 10 bytes before the header and the closing newline; together with them the data
  // starts at a multiple of 64. A text of 60 characters gives 71 % 64 = 7, so 57 spaces, and 10 +
  // 60 + 57 + 1 = 128.
  int pad = 64 - static_cast<int>((header.size() + 11) % 64);
  if (pad == 64) pad = 0;
  header.append(pad, ' ');
  header += '\n';
  // The length field has only two bytes.
  if (header.size() > 65535) throw plat::EInOutError("npy header too long");
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw plat::EInOutError("Cannot create file \"" + path + "\"");
  const unsigned char pre[10] = {0x93,
                                 'N',
                                 'U',
                                 'M',
                                 'P',
                                 'Y',
                                 1,
                                 0,
                                 static_cast<unsigned char>(header.size() & 0xFF),
                                 static_cast<unsigned char>(header.size() >> 8)};
  f.write(reinterpret_cast<const char*>(pre), 10);
  f.write(header.data(), static_cast<std::streamsize>(header.size()));
  if (byteCount > 0)
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(byteCount));
  // Flushing first brings a failed buffered write, such as on a full disk, into the stream state
  // tested next.
  f.flush();
  if (!f) throw plat::EInOutError("Cannot write file \"" + path + "\"");
}

void SaveNpyS(const std::string& path, const TSingleArray& a, const std::vector<int>& dims) {
  WriteNpy(path, "<f4", a.data(), a.size() * 4, dims);
}
void SaveNpyD(const std::string& path, const TDoubleArray& a, const std::vector<int>& dims) {
  WriteNpy(path, "<f8", a.data(), a.size() * 8, dims);
}
void SaveNpyI(const std::string& path, const TIntArray& a, const std::vector<int>& dims) {
  WriteNpy(path, "<i4", a.data(), a.size() * 4, dims);
}
void SaveNpyB(const std::string& path, const TByteArray& a, const std::vector<int>& dims) {
  WriteNpy(path, "|u1", a.data(), a.size(), dims);
}

// The header length is stored low byte first. A file that ends at or before the end of its header
// yields empty bytes and 0.
int ReadNpyBytes(const std::string& path, TByteArray& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw plat::EInOutError("Cannot open file \"" + path + "\"");
  unsigned char pre[10];
  if (!f.read(reinterpret_cast<char*>(pre), 10)) throw plat::EInOutError("Read beyond end of file");
  const int headerLen = pre[8] | (pre[9] << 8);
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  const std::streamoff start = 10 + headerLen;
  const std::streamoff count = size > start ? size - start : 0;
  bytes.assign(static_cast<size_t>(count), 0);
  if (count > 0) {
    f.seekg(start);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), count))
      throw plat::EInOutError("Read beyond end of file");
  }
  return static_cast<int>(count);
}

// The shape is dropped, so the caller must know it and that the values are 32-bit floats. A tail
// shorter than a float is ignored: 10 bytes give 2 values.
TSingleArray LoadNpyS(const std::string& path) {
  TByteArray bytes;
  const int n = ReadNpyBytes(path, bytes);
  TSingleArray r(n / 4);
  if (!r.empty()) std::memcpy(r.data(), bytes.data(), r.size() * 4);
  return r;
}

namespace {

// Guards the four stage variables below.
std::mutex gStageLock;
TWC4StageSink gStageSink;
double (*gStageClock)() = nullptr;
bool gStageRunning = false;
double gStageStart = 0;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string DumpPath(const std::string& name) {
  return DiagPath(TDiagDump::Toolkit, name + ".npy");
}

}  // namespace

void SetWC4DumpDir(const std::string& dir) { SetDiagFolder(TDiagDump::Toolkit, dir); }

std::string WC4DumpDir() { return DiagFolder(TDiagDump::Toolkit); }

// Height goes first because the planes are row-major; an empty path means no dump.
void DumpS(const std::string& name, const TSingleArray& a, int w, int h) {
  const std::string p = DumpPath(name);
  if (!p.empty()) SaveNpyS(p, a, {h, w});
}
void DumpD(const std::string& name, const TDoubleArray& a, int w, int h) {
  const std::string p = DumpPath(name);
  if (!p.empty()) SaveNpyD(p, a, {h, w});
}
void DumpI(const std::string& name, const TIntArray& a, int w, int h) {
  const std::string p = DumpPath(name);
  if (!p.empty()) SaveNpyI(p, a, {h, w});
}
void DumpB(const std::string& name, const TByteArray& a, int w, int h) {
  const std::string p = DumpPath(name);
  if (!p.empty()) SaveNpyB(p, a, {h, w});
}

void SetWC4StageSink(TWC4StageSink sink) {
  std::lock_guard<std::mutex> g(gStageLock);
  gStageSink = std::move(sink);
}

void SetWC4StageClock(double (*clock)()) {
  std::lock_guard<std::mutex> g(gStageLock);
  gStageClock = clock;
}

// The first mark only starts the clock. With marks at 10.0 and 12.5 s, the second sends 2.50 under
// its own label.
void StageMark(const std::string& label) {
  TWC4StageSink sink;
  std::string line;
  {
    std::lock_guard<std::mutex> g(gStageLock);
    if (!gStageSink) return;
    const double now = gStageClock ? gStageClock() : SteadySeconds();
    if (gStageRunning) {
      // Independent of the C locale's decimal separator.
      line = fmt::format("    {:<16} {:6.2f} s", label, now - gStageStart);
      // Copied here and called after the lock is released, so a sink may itself call StageMark or
      // replace the sink without deadlock.
      sink = gStageSink;
    }
    gStageRunning = true;
    gStageStart = now;
  }
  if (sink) sink(line);
}

}  // namespace U_WC4Base
