#pragma once
// sRGB to CIE Lab, NumPy ".npy" files (format 1.0), named dumps of intermediate
// planes and the stage timer of the raster toolkit.
#include <functional>
#include <string>
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

double SrgbToLinear(double c);
double LabF(double t);
void RgbToLab(double r, double g, double b, double& l, double& a, double& bb);

void WriteNpy(const std::string& path, const std::string& typeCode, const void* data,
              size_t byteCount, const std::vector<int>& dims);
void SaveNpyS(const std::string& path, const TSingleArray& a, const std::vector<int>& dims);
void SaveNpyD(const std::string& path, const TDoubleArray& a, const std::vector<int>& dims);
void SaveNpyI(const std::string& path, const TIntArray& a, const std::vector<int>& dims);
void SaveNpyB(const std::string& path, const TByteArray& a, const std::vector<int>& dims);
// Every byte after the header; the header itself is not interpreted.
int ReadNpyBytes(const std::string& path, TByteArray& bytes);
TSingleArray LoadNpyS(const std::string& path);

// Folder of the dumps; empty (the default) writes nothing.
void SetWC4DumpDir(const std::string& dir);
std::string WC4DumpDir();
void DumpS(const std::string& name, const TSingleArray& a, int w, int h);
void DumpD(const std::string& name, const TDoubleArray& a, int w, int h);
void DumpI(const std::string& name, const TIntArray& a, int w, int h);
void DumpB(const std::string& name, const TByteArray& a, int w, int h);

// Receiver of the stage lines; none (the default) means no timing at all.
using TWC4StageSink = std::function<void(const std::string&)>;
void SetWC4StageSink(TWC4StageSink sink);
// Seconds of a monotonic clock; replaceable for tests (nullptr restores it).
void SetWC4StageClock(double (*clock)());
// Sends the time since the previous mark under this label, then restarts.
void StageMark(const std::string& label);

}  // namespace U_WC4Base
