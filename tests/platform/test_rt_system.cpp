/*
 * Checks the parts that depend on the operating system: memory figures, processor counts, page
 * zeroing, shared libraries and desktop opening. Parsers get fixed text or a made-up directory
 * tree, so their results do not depend on the machine; live values are only checked against each
 * other. ExpectZeroedAndWritable sits in the unnamed namespace and serves the last test, which
 * follows it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/DynamicLibrary.h"
#include "platform/System.h"

namespace {

namespace fs = std::filesystem;

// Fills a buffer, has it zeroed and then writes to it again, since memory handed back to the
// system must still be usable at the same addresses. A failed ASSERT leaves only this helper, not
// the calling test.
template <class T>
void ExpectZeroedAndWritable(size_t n) {
  std::vector<T> a(n);
  // The values run from 1 to 7 and are never 0, so an element that was skipped stands out.
  for (size_t i = 0; i < n; ++i) a[i] = T(i % 7 + 1);
  plat::ZeroLeavingPages(a);
  ASSERT_EQ(a.size(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], T(0)) << n << " at " << i;
  // Pages given back come back when written.
  for (size_t i = 0; i < n; i += 997) a[i] = T(3);
  a.back() = T(5);
  // The last element is left out because it was overwritten with 5, even where its index is a
  // multiple of 997, as with n = 1.
  for (size_t i = 0; i + 1 < n; ++i) ASSERT_EQ(a[i], T(i % 997 == 0 ? 3 : 0)) << n << " at " << i;
  EXPECT_EQ(a.back(), T(5));
}

TEST(SystemMemory, MeminfoFieldsAreReadInBytes) {
  const std::string text =
      "MemTotal:       16303428 kB\n"
      "MemFree:         1227540 kB\n"
      "MemAvailable:    9876543 kB\n"
      "HugePages_Total:       0\n";
  struct Case {
    const char* key;
    uint64_t bytes;
  };
  // Values in kB are multiplied by 1024: 16303428 becomes 16,694,710,272, which needs 64 bits. A
  // line without a unit is taken as it is, and "Mem" must give 0 although longer keys begin with
  // it.
  const Case cases[] = {{"MemTotal", 16303428ull * 1024},
                        {"MemAvailable", 9876543ull * 1024},
                        {"HugePages_Total", 0},
                        {"Mem", 0},
                        {"SwapTotal", 0}};
  for (const Case& c : cases) EXPECT_EQ(plat::MeminfoBytes(text, c.key), c.bytes) << c.key;
}

TEST(SystemMemory, TheMachineReportsAvailableMemory) {
  const uint64_t avail = plat::AvailablePhysicalMemory();
  EXPECT_GT(avail, 0u);
  EXPECT_LE(avail, plat::TotalPhysicalMemory());
}

TEST(SystemProcessors, PhysicalCoresAreDistinctPackageCorePairs) {
  struct Cpu {
    const char* dir;
    int package;  // -1: no topology folder
    int core;
  };
  struct Case {
    std::vector<Cpu> cpus;
    int want;  // 0: the logical count
  };
  // Threads of one core share a (package, core) pair, so eight processors give 4 pairs. In the
  // second row only (0,0) and (0,4) count; taking in cpufreq and cpuidle as well would give 4
  // instead of 2.
  const Case cases[] = {
      // Two packages of two cores with two threads each.
      {{{"cpu0", 0, 0},
        {"cpu1", 0, 1},
        {"cpu2", 1, 0},
        {"cpu3", 1, 1},
        {"cpu4", 0, 0},
        {"cpu5", 0, 1},
        {"cpu6", 1, 0},
        {"cpu7", 1, 1}},
       4},
      // Core ids with gaps, one offline processor without topology, folders that are no processor.
      {{{"cpu0", 0, 0}, {"cpu1", 0, 4}, {"cpu2", -1, 0}, {"cpufreq", 0, 9}, {"cpuidle", 0, 8}}, 2},
      {{}, 0},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    for (const Cpu& cpu : c.cpus) {
      fs::create_directories(root / cpu.dir);
      // The folder exists but stays without topology, like that of an offline processor.
      if (cpu.package < 0) continue;
      fs::create_directories(root / cpu.dir / "topology");
      // The temporary stream is closed at the end of the statement, so the content is on file
      // before the count reads it.
      std::ofstream(root / cpu.dir / "topology" / "physical_package_id") << cpu.package << "\n";
      std::ofstream(root / cpu.dir / "topology" / "core_id") << cpu.core << "\n";
    }
    // With no usable processor folder the function falls back to the logical count, so the
    // expected value is taken from the machine.
    const int want = c.want ? c.want : plat::LogicalProcessorCount();
    EXPECT_EQ(plat::PhysicalCoreCountFrom(root.string()), want);
  }
  EXPECT_EQ(plat::PhysicalCoreCountFrom("/nonexistent/cpu"), plat::LogicalProcessorCount());
  EXPECT_GE(plat::PhysicalCoreCount(), 1);
  EXPECT_LE(plat::PhysicalCoreCount(), plat::LogicalProcessorCount());
  EXPECT_LE(plat::ProcessorCount(), plat::LogicalProcessorCount());
}

// The file of the loaded maths library, found through one of its functions.
std::string LibmPath() {
  Dl_info info{};
  // The typed pointer picks the double overload of cos, whose address then leads to the library.
  double (*fn)(double) = &::cos;
  if (!dladdr(reinterpret_cast<void*>(fn), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

TEST(DynamicLibrary, LoadsByPathAndBindsFunctions) {
  const std::string path = LibmPath();
  // The loader refuses names without a folder, so the path must contain a slash. This also catches
  // the empty string returned when the lookup fails.
  ASSERT_NE(path.find('/'), std::string::npos) << path;
  plat::DynamicLibrary lib(path);
  EXPECT_TRUE(lib.Loaded());
  auto* cosine = lib.Function<double(double)>("cos");
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  // FindSymbol reports a missing name with null, whereas Symbol throws.
  EXPECT_EQ(lib.FindSymbol("no_such_function_here"), nullptr);
  EXPECT_THROW(lib.Symbol("no_such_function_here"), plat::EDynamicLibrary);
  // Moving hands the loaded library to the new object and leaves the old one unloaded. After
  // Unload() even a name that was found before must throw.
  plat::DynamicLibrary moved = std::move(lib);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_TRUE(moved.Loaded());
  moved.Unload();
  EXPECT_THROW(moved.Symbol("cos"), plat::EDynamicLibrary);
}

TEST(DynamicLibrary, FailuresRaiseWithTheLoadersText) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string notALibrary = tmp.path().toStdString() + "/fake.so";
  // The stream is a temporary and closes here, so the loader finds a complete file with invalid
  // content.
  std::ofstream(notALibrary) << "not an ELF file";
  struct Case {
    std::string path;
    std::string mentions;
  };
  const Case cases[] = {
      {tmp.path().toStdString() + "/missing/libabsent.so", "libabsent.so"},
      {notALibrary, "fake.so"},
      {"libm.so.6", "folder"},  // a bare name would be searched for
  };
  for (const Case& c : cases) {
    try {
      plat::DynamicLibrary lib(c.path);
      ADD_FAILURE() << "loaded " << c.path;
    } catch (const plat::EDynamicLibrary& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
      EXPECT_STREQ(e.ClassName(), "EDynamicLibrary");
    }
  }
}

TEST(Desktop, RefusesTargetsThatAreNoAbsoluteUrl) {
  // Only targets that must be refused are used, so a passing run opens nothing on the desktop.
  EXPECT_FALSE(plat::OpenUrlWithDesktop(""));
  EXPECT_FALSE(plat::OpenUrlWithDesktop("relative/page.html"));
  EXPECT_FALSE(plat::OpenUrlWithDesktop("http://exa mple.com/"));
  EXPECT_FALSE(plat::OpenFileWithDesktop(""));
}

}  // namespace

// With 4096-byte pages, four pages are 16384 bytes, that is 4096 floats or 16384 bytes of uint8_t.
// The sizes lie below, at and above that limit, and odd ones such as 50001 floats end inside a
// page.
TEST(SystemMemory, ZeroLeavingPagesClearsTheEnds) {
  // Below four pages the values are written; above, the partial pages at both ends are.
  for (size_t n : {size_t(1), size_t(1000), size_t(4096), size_t(4 * 1024 + 3), size_t(50001)})
    ExpectZeroedAndWritable<float>(n);
  for (size_t n : {size_t(5), size_t(16384), size_t(70001)}) ExpectZeroedAndWritable<uint8_t>(n);
}
