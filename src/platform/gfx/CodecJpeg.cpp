#include "platform/gfx/CodecJpeg.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
// clang-format off
// jpeglib.h needs <cstdio> first and comes before its companions.
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
// clang-format on

#include "platform/Parallel.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/PixelStorage.h"

namespace gfx {

namespace {

// libjpeg reports errors through longjmp. Each guarded step below is a function whose
// locals are all trivial, so the jump skips no destructor; the structs' owners clean up.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  // A file of one component's AC scans has no DC scan.
  bool acScansOnly = false;
};

[[noreturn]] void JumpOut(j_common_ptr c) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(c->err)->jump, 1);
}

// A warning means damaged data: the caller leaves the file to Qt's reader.
void OnMessage(j_common_ptr c, int level) {
  if (level >= 0) return;
  const ErrorTrap& trap = *reinterpret_cast<ErrorTrap*>(c->err);
  if (trap.acScansOnly && trap.mgr.msg_code == JWRN_BOGUS_PROGRESSION &&
      trap.mgr.msg_parm.i[1] == 0)
    return;
  JumpOut(c);
}

void Silent(j_common_ptr) {}

void InstallTrap(ErrorTrap& trap) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = JumpOut;
  trap.mgr.emit_message = OnMessage;
  trap.mgr.output_message = Silent;
}

struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  Decompressor() {
    InstallTrap(trap);
    info.err = &trap.mgr;
  }
  // Safe on a struct whose creation failed: its memory manager is then null.
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

struct Compressor {
  jpeg_compress_struct info{};
  ErrorTrap trap{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Compressor() {
    InstallTrap(trap);
    info.err = &trap.mgr;
  }
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

bool ReadHeader(Decompressor& d, const uint8_t* data, size_t size) {
  if (setjmp(d.trap.jump)) return false;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK;
}

bool CommonKind(const jpeg_decompress_struct& info) {
  if (info.data_precision != 8 || info.arith_code || info.saw_Adobe_marker) return false;
  return (info.jpeg_color_space == JCS_YCbCr && info.num_components == 3) ||
         (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1);
}

// Rows [keepFrom, keepFrom + keepCount) of the decoded picture go to pixels (its row 0),
// the others to a scratch row.
struct RowSink {
  uint8_t* pixels = nullptr;
  size_t rowBytes = 0;
  JDIMENSION keepFrom = 0, keepCount = 0;
  uint8_t* scratch = nullptr;
};

// With entropy, the blocks come from it instead of the file's coded data.
bool ReadPixels(Decompressor& d, const RowSink& sink, jpeg_entropy_decoder* entropy = nullptr) {
  if (setjmp(d.trap.jump)) return false;
  // What Qt's reader asks at its default quality.
  d.info.out_color_space = JCS_EXT_BGRA;
  d.info.dct_method = JDCT_ISLOW;
  d.info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&d.info);
  if (d.info.output_components != 4) return false;
  if (entropy) d.info.entropy = entropy;
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW rows[8];
    const JDIMENSION y = d.info.output_scanline;
    const JDIMENSION n = std::min<JDIMENSION>(8, d.info.output_height - y);
    for (JDIMENSION i = 0; i < n; ++i) {
      const JDIMENSION r = y + i;
      rows[i] = r >= sink.keepFrom && r - sink.keepFrom < sink.keepCount
                    ? sink.pixels + size_t(r - sink.keepFrom) * sink.rowBytes
                    : sink.scratch;
    }
    if (jpeg_read_scanlines(&d.info, rows, n) == 0) return false;
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

// Large progressive pictures are decoded in bands on the worker pool. libjpeg reads all
// their scans into coefficients before any pixel comes out; each band's coefficients
// then go to a sequential decompressor of their own (colour pictures hand them over in
// place of its entropy decoder, greyscale ones are written out as a JPEG of their own),
// so every pixel comes from libjpeg's own inverse transform, upsampling and colour
// conversion. Bands overlap by one row of blocks where chroma is upsampled
// vertically (the upsampler reads the neighbouring rows), and keep only their inner
// rows. (A sequential file is decoded as it is read: bands would read it twice.)
constexpr int64_t kBandedPixels = int64_t(1) << 21;

// The bands a picture of w x h is decoded in by default: none below the size or on one
// worker.
int DefaultBands(int w, int h) {
  const int workers = plat::ParallelWorkers();
  return workers > 1 && int64_t(w) * h >= kBandedPixels ? workers * 2 : 0;
}

// The bands a picture of w x h is encoded in by default, whatever the workers: the bands
// set the restart markers, so a file's bytes depend on the picture alone.
int EncodeBands(int w, int h) { return int64_t(w) * h >= kBandedPixels ? 16 : 0; }

bool ReadCoefficients(Decompressor& d, jvirt_barray_ptr** arrays) {
  if (setjmp(d.trap.jump)) return false;
  *arrays = jpeg_read_coefficients(&d.info);
  return *arrays != nullptr;
}

// A progressive file whose scans leave coefficients unrefined is decoded with block
// smoothing, which a sequential copy would not get.
bool CoefficientsComplete(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode) return true;
  if (!info.coef_bits) return false;
  for (int ci = 0; ci < info.num_components; ++ci)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[ci][k] != 0) return false;
  return true;
}

// Whether the scans refined coefficients k0..k1 of component ci to their last bit.
bool Refined(const jpeg_decompress_struct& info, int ci, int k0, int k1) {
  if (!info.coef_bits) return false;
  for (int k = k0; k <= k1; ++k)
    if (info.coef_bits[ci][k] != 0) return false;
  return true;
}

// A progressive file of three components in two files that decode side by side: the AC
// scans of its first component, framed as a picture of that component alone, and the
// rest. An AC scan reads and refines only its own component's AC coefficients, so both
// files give their coefficients as the whole file does; the first component's DC comes
// from the rest. The first component must have the largest sampling factors (its blocks
// then lie alike in both frames). False for any other file or marker layout.
struct SplitFile {
  std::vector<uint8_t> acScans, rest;
};

bool SplitFirstComponentAc(const uint8_t* p, size_t n, SplitFile* out) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  enum class Kind { Both, Frame, FirstAc, Scan };
  struct Segment {
    size_t begin, end;
    Kind kind;
  };
  std::vector<Segment> segments;
  size_t frameAt = 0;
  int firstId = -1;
  bool sawFirstAc = false, sawOther = false, sawFirstDc = false;
  for (size_t i = 2;;) {
    if (i >= n || p[i] != 0xFF) return false;
    while (i + 1 < n && p[i + 1] == 0xFF) ++i;
    if (i + 1 >= n) return false;
    const uint8_t m = p[i + 1];
    if (m == 0xD9) break;
    if (i + 4 > n) return false;
    const size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    size_t end = i + 2 + len;
    if (len < 2 || end > n) return false;
    Kind kind = Kind::Both;
    if (m == 0xC2) {
      if (firstId >= 0 || len != 17 || p[i + 9] != 3) return false;
      int hMax = 0, vMax = 0;
      for (int k = 0; k < 3; ++k) {
        hMax = std::max(hMax, p[i + 11 + 3 * k] >> 4);
        vMax = std::max(vMax, p[i + 11 + 3 * k] & 15);
      }
      if (p[i + 11] >> 4 != hMax || (p[i + 11] & 15) != vMax) return false;
      firstId = p[i + 10];
      frameAt = i;
      kind = Kind::Frame;
    } else if (m == 0xDA) {
      const int count = len >= 3 ? p[i + 4] : 0;
      if (firstId < 0 || count < 1 || len != size_t(6 + 2 * count)) return false;
      const bool firstAc = count == 1 && p[i + 5] == firstId && p[i + 7] > 0;
      // An AC scan before the component's DC is left to the whole file, which warns.
      if (firstAc && !sawFirstDc) return false;
      for (int k = 0; k < count && !firstAc; ++k)
        sawFirstDc = sawFirstDc || p[i + 5 + 2 * k] == firstId;
      kind = firstAc ? Kind::FirstAc : Kind::Scan;
      (firstAc ? sawFirstAc : sawOther) = true;
      // The coded data runs to the first marker that is neither a stuffed byte nor a
      // restart.
      for (;;) {
        const void* ff = std::memchr(p + end, 0xFF, n - end);
        if (!ff) return false;
        end = size_t(static_cast<const uint8_t*>(ff) - p);
        if (end + 1 >= n) return false;
        const uint8_t next = p[end + 1];
        if (next != 0 && (next < 0xD0 || next > 0xD7)) break;
        end += 2;
      }
    } else if (m != 0xC4 && m != 0xDB && m != 0xDD && m != 0xFE && (m < 0xE0 || m > 0xEF)) {
      return false;
    }
    segments.push_back({i, end, kind});
    i = end;
  }
  if (!sawFirstAc || !sawOther) return false;
  const uint8_t soi[2] = {0xFF, 0xD8}, eoi[2] = {0xFF, 0xD9};
  const uint8_t* f = p + frameAt;
  const uint8_t alone[13] = {0xFF, 0xC2, 0, 11,    f[4],  f[5], f[6],
                             f[7], f[8], 1, f[10], f[11], f[12]};
  auto put = [](std::vector<uint8_t>& v, const uint8_t* a, size_t k) {
    v.insert(v.end(), a, a + k);
  };
  out->acScans.clear();
  out->rest.clear();
  out->acScans.reserve(n);
  out->rest.reserve(n);
  put(out->acScans, soi, 2);
  put(out->rest, soi, 2);
  for (const Segment& s : segments) {
    const uint8_t* a = p + s.begin;
    const size_t k = s.end - s.begin;
    if (s.kind != Kind::FirstAc) put(out->rest, a, k);
    if (s.kind == Kind::Both || s.kind == Kind::FirstAc) put(out->acScans, a, k);
    if (s.kind == Kind::Frame) put(out->acScans, alone, sizeof alone);
  }
  put(out->acScans, eoi, 2);
  put(out->rest, eoi, 2);
  return true;
}

JDIMENSION RoundUp(JDIMENSION v, int m) {
  return (v + JDIMENSION(m) - 1) / JDIMENSION(m) * JDIMENSION(m);
}

// Every block row of every component, gathered on the decoding thread: the arrays are
// wholly in memory, so the rows stay put while the bands read them.
struct BlockRows {
  int components = 0;
  JDIMENSION width[MAX_COMPONENTS] = {};  // blocks, padded to whole MCUs
  int vSamp[MAX_COMPONENTS] = {};
  JBLOCKROW* rows[MAX_COMPONENTS] = {};
  // Where a component's DC coefficients lie apart from the rest of its blocks.
  JBLOCKROW* dcRows[MAX_COMPONENTS] = {};
};

bool GatherRows(Decompressor& d, jvirt_barray_ptr array, JDIMENSION count, JBLOCKROW* rows) {
  if (setjmp(d.trap.jump)) return false;
  for (JDIMENSION r = 0; r < count; ++r)
    rows[r] = d.info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d.info), array, r, 1,
                                             FALSE)[0];
  return true;
}

struct Band {
  JDIMENSION firstMcuRow = 0, mcuRows = 0, imageRows = 0;
};

// Greyscale bands: a sequential JPEG of their own.
bool WriteBand(Compressor& c, j_decompress_ptr src, const BlockRows& b, const Band& band) {
  if (setjmp(c.trap.jump)) return false;
  jpeg_create_compress(&c.info);
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  jpeg_copy_critical_parameters(src, &c.info);
  c.info.image_height = band.imageRows;
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  const j_common_ptr common = reinterpret_cast<j_common_ptr>(&c.info);
  for (int ci = 0; ci < b.components; ++ci)
    arrays[ci] = c.info.mem->request_virt_barray(common, JPOOL_IMAGE, FALSE, b.width[ci],
                                                 band.mcuRows * JDIMENSION(b.vSamp[ci]),
                                                 JDIMENSION(b.vSamp[ci]));
  c.info.mem->realize_virt_arrays(common);
  for (int ci = 0; ci < b.components; ++ci) {
    const JDIMENSION first = band.firstMcuRow * JDIMENSION(b.vSamp[ci]);
    for (JDIMENSION r = 0; r < band.mcuRows * JDIMENSION(b.vSamp[ci]); ++r)
      std::memcpy(c.info.mem->access_virt_barray(common, arrays[ci], r, 1, TRUE)[0],
                  b.rows[ci][first + r], size_t(b.width[ci]) * sizeof(JBLOCK));
  }
  jpeg_write_coefficients(&c.info, arrays);
  jpeg_finish_compress(&c.info);
  return true;
}

bool SameSampling(const jpeg_decompress_struct& a, const jpeg_decompress_struct& b) {
  if (a.num_components != b.num_components) return false;
  for (int ci = 0; ci < a.num_components; ++ci)
    if (a.comp_info[ci].h_samp_factor != b.comp_info[ci].h_samp_factor ||
        a.comp_info[ci].v_samp_factor != b.comp_info[ci].v_samp_factor)
      return false;
  return true;
}

// A band's blocks handed to libjpeg's sequential decoder in place of its entropy
// decoder, which a band file of headers alone then needs: the decoder's own inverse
// transform, upsampling and colour conversion make the pixels.
struct BandSource {
  jpeg_entropy_decoder pub;  // first: the decoder calls through it
  const BlockRows* rows;
  JDIMENSION firstMcuRow;
  JDIMENSION row, column;
};

boolean DecodeMcuFromRows(j_decompress_ptr cinfo, JBLOCKROW* mcu) {
  BandSource& s = *reinterpret_cast<BandSource*>(cinfo->entropy);
  if (cinfo->input_iMCU_row != s.row) {
    s.row = cinfo->input_iMCU_row;
    s.column = 0;
  }
  int blkn = 0;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) {
    const jpeg_component_info& comp = *cinfo->cur_comp_info[i];
    const int ci = comp.component_index;
    for (int y = 0; y < comp.MCU_height; ++y) {
      const JDIMENSION by = (s.firstMcuRow + s.row) * JDIMENSION(comp.v_samp_factor) + y;
      const JBLOCKROW from = s.rows->rows[ci][by];
      const JBLOCKROW dc = s.rows->dcRows[ci] ? s.rows->dcRows[ci][by] : nullptr;
      for (int x = 0; x < comp.MCU_width; ++x) {
        const JDIMENSION bx = s.column * JDIMENSION(comp.MCU_width) + x;
        JCOEF* to = mcu[blkn++][0];
        std::memcpy(to, from[bx], sizeof(JBLOCK));
        if (dc) to[0] = dc[bx][0];
      }
    }
  }
  ++s.column;
  return TRUE;
}

// Coefficient k of a quantization table in the file's zigzag order.
constexpr uint8_t kNaturalOrder[DCTSIZE2] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The headers of a sequential three-component file of the picture's width, the given
// height and the components' sampling and quantization, without coded data (the
// decoder's standard Huffman tables stand in for the missing ones). Empty when a
// component has no table.
std::vector<uint8_t> BandHeaders(const jpeg_decompress_struct& info, JDIMENSION height) {
  std::vector<uint8_t> h = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                            0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
  const int n = info.num_components;
  for (int ci = 0; ci < n; ++ci) {
    const JQUANT_TBL* q = info.comp_info[ci].quant_table;
    if (!q) return {};
    bool wide = false;
    for (int k = 0; k < DCTSIZE2; ++k) wide = wide || q->quantval[k] > 255;
    const int len = 3 + DCTSIZE2 * (wide ? 2 : 1);
    h.insert(h.end(), {0xFF, 0xDB, uint8_t(len >> 8), uint8_t(len), uint8_t((wide ? 16 : 0) | ci)});
    for (int k = 0; k < DCTSIZE2; ++k) {
      const UINT16 v = q->quantval[kNaturalOrder[k]];
      if (wide) h.push_back(uint8_t(v >> 8));
      h.push_back(uint8_t(v));
    }
  }
  const int frameLen = 8 + 3 * n;
  h.insert(h.end(), {0xFF, 0xC0, uint8_t(frameLen >> 8), uint8_t(frameLen), 8, uint8_t(height >> 8),
                     uint8_t(height), uint8_t(info.image_width >> 8), uint8_t(info.image_width),
                     uint8_t(n)});
  for (int ci = 0; ci < n; ++ci) {
    const jpeg_component_info& c = info.comp_info[ci];
    h.insert(h.end(), {uint8_t(c.component_id), uint8_t(c.h_samp_factor << 4 | c.v_samp_factor),
                       uint8_t(ci)});
  }
  const int scanLen = 6 + 2 * n;
  h.insert(h.end(), {0xFF, 0xDA, uint8_t(scanLen >> 8), uint8_t(scanLen), uint8_t(n)});
  for (int ci = 0; ci < n; ++ci) h.insert(h.end(), {uint8_t(info.comp_info[ci].component_id), 0});
  h.insert(h.end(), {0, 63, 0, 0xFF, 0xD9});
  return h;
}

enum class Banded { Done, Unsuited, Failed };

// d has read the file's header.
Banded ReadPixelsInBands(Decompressor& d, const uint8_t* data, size_t size, uint8_t* pixels,
                         size_t rowBytes, int bands) {
  const JDIMENSION mcuRows = d.info.total_iMCU_rows;
  const JDIMENSION mcuHeight = JDIMENSION(d.info.max_v_samp_factor) * DCTSIZE;
  const JDIMENSION height = d.info.image_height;
  bands = int(std::min<JDIMENSION>(JDIMENSION(std::max(bands, 1)), mcuRows));
  if (bands < 2) return Banded::Unsuited;
  const JDIMENSION overlap = d.info.max_v_samp_factor > 1 ? 1 : 0;

  SplitFile split;
  std::unique_ptr<Decompressor> rest, acPart;
  Decompressor* frame = &d;
  jvirt_barray_ptr* arrays = nullptr;
  jvirt_barray_ptr* acArrays = nullptr;
  if (d.info.progressive_mode && SplitFirstComponentAc(data, size, &split)) {
    rest = std::make_unique<Decompressor>();
    acPart = std::make_unique<Decompressor>();
    acPart->trap.acScansOnly = true;
    bool read[2] = {false, false};
    plat::ParallelFor(0, 2, [&](int k) {
      Decompressor& part = k == 0 ? *acPart : *rest;
      const std::vector<uint8_t>& file = k == 0 ? split.acScans : split.rest;
      read[k] = ReadHeader(part, file.data(), file.size()) &&
                ReadCoefficients(part, k == 0 ? &acArrays : &arrays);
    });
    if (!read[0] || !read[1]) return Banded::Failed;
    const jpeg_decompress_struct &r = rest->info, &a = acPart->info;
    if (r.image_width != d.info.image_width || r.image_height != height ||
        r.num_components != d.info.num_components || r.total_iMCU_rows != mcuRows ||
        a.num_components != 1 || a.total_iMCU_rows != mcuRows ||
        a.comp_info[0].width_in_blocks != r.comp_info[0].width_in_blocks ||
        a.comp_info[0].height_in_blocks != r.comp_info[0].height_in_blocks ||
        a.comp_info[0].h_samp_factor != r.comp_info[0].h_samp_factor ||
        a.comp_info[0].v_samp_factor != r.comp_info[0].v_samp_factor)
      return Banded::Failed;
    bool complete = Refined(r, 0, 0, 0) && Refined(a, 0, 1, DCTSIZE2 - 1);
    for (int ci = 1; ci < r.num_components; ++ci)
      complete = complete && Refined(r, ci, 0, DCTSIZE2 - 1);
    if (!complete) return Banded::Unsuited;
    frame = rest.get();
  } else {
    if (!ReadCoefficients(d, &arrays)) return Banded::Failed;
    if (!CoefficientsComplete(d.info)) return Banded::Unsuited;
  }

  BlockRows b;
  b.components = frame->info.num_components;
  std::vector<JBLOCKROW> store[MAX_COMPONENTS], dcStore;
  for (int ci = 0; ci < b.components; ++ci) {
    const jpeg_component_info& comp = frame->info.comp_info[ci];
    b.width[ci] = RoundUp(comp.width_in_blocks, comp.h_samp_factor);
    b.vSamp[ci] = comp.v_samp_factor;
    store[ci].resize(size_t(mcuRows) * size_t(comp.v_samp_factor));
    b.rows[ci] = store[ci].data();
    if (!GatherRows(*frame, arrays[ci], JDIMENSION(store[ci].size()), b.rows[ci]))
      return Banded::Failed;
  }
  if (acPart) {
    dcStore.swap(store[0]);
    b.dcRows[0] = dcStore.data();
    store[0].resize(dcStore.size());
    b.rows[0] = store[0].data();
    if (!GatherRows(*acPart, acArrays[0], JDIMENSION(store[0].size()), b.rows[0]))
      return Banded::Failed;
  }

  std::atomic<bool> failed{false};
  plat::ParallelBands(0, int(mcuRows), bands, [&](int b0, int b1) {
    if (failed.load(std::memory_order_relaxed)) return;
    const JDIMENSION m0 = JDIMENSION(b0), m1 = JDIMENSION(b1);
    const JDIMENSION a = m0 > overlap ? m0 - overlap : 0;
    const JDIMENSION e = std::min(mcuRows, m1 + overlap);
    Band band;
    band.firstMcuRow = a;
    band.mcuRows = e - a;
    band.imageRows = std::min(e * mcuHeight, height) - a * mcuHeight;
    Compressor c;
    Decompressor bd;
    std::vector<uint8_t> scratch;
    try {
      scratch.resize(rowBytes);
    } catch (const std::bad_alloc&) {
      failed = true;
      return;
    }
    RowSink sink;
    sink.pixels = pixels + size_t(m0 * mcuHeight) * rowBytes;
    sink.rowBytes = rowBytes;
    sink.keepFrom = (m0 - a) * mcuHeight;
    sink.keepCount = std::min(m1 * mcuHeight, height) - m0 * mcuHeight;
    sink.scratch = scratch.data();
    if (b.components == 3) {
      const std::vector<uint8_t> headers = BandHeaders(frame->info, band.imageRows);
      BandSource source{};
      source.rows = &b;
      source.firstMcuRow = band.firstMcuRow;
      source.row = ~JDIMENSION(0);
      source.pub.decode_mcu = DecodeMcuFromRows;
      if (headers.empty() || !ReadHeader(bd, headers.data(), headers.size()) ||
          bd.info.image_width != d.info.image_width || bd.info.image_height != band.imageRows ||
          !SameSampling(bd.info, frame->info) || !ReadPixels(bd, sink, &source.pub))
        failed = true;
    } else if (!WriteBand(c, &frame->info, b, band) || !ReadHeader(bd, c.buffer, c.size) ||
               bd.info.image_width != d.info.image_width ||
               bd.info.image_height != band.imageRows || !ReadPixels(bd, sink)) {
      failed = true;
    }
  });
  return failed ? Banded::Failed : Banded::Done;
}

// bands < 0: by the picture's size and the pool.
Image DecodeJpeg(const uint8_t* data, size_t size, int maxLongSide, int bands) {
  if (!data || size < 3 || size > 0xFFFFFFFFu) return {};
  auto d = std::make_unique<Decompressor>();
  if (!ReadHeader(*d, data, size) || !CommonKind(d->info)) return {};
  const int w = int(d->info.image_width), h = int(d->info.image_height);
  if (bands < 0) bands = d->info.progressive_mode ? DefaultBands(w, h) : 0;
  const ISize reduced = ReducedSize({w, h}, maxLongSide);
  if (reduced.width != w || reduced.height != h) return {};
  if (!WithinPixelLimit(w, h)) throw EPictureTooLarge(w, h);
  const size_t rowBytes = size_t(w) * 4;
  std::shared_ptr<PixelStorage> storage = PixelStorage::Allocate(uint64_t(rowBytes) * h);
  if (!storage) throw ECodecError("Out of memory while decoding an image");
  if (bands > 1) {
    const Banded r = ReadPixelsInBands(*d, data, size, storage->data(), rowBytes, bands);
    if (r != Banded::Done) {
      // Read again from the start: the first decompressor is past its scans.
      d = std::make_unique<Decompressor>();
      if (!ReadHeader(*d, data, size)) return {};
      bands = 0;
    }
  }
  if (bands <= 1) {
    RowSink all;
    all.pixels = storage->data();
    all.rowBytes = rowBytes;
    all.keepCount = JDIMENSION(h);
    if (!ReadPixels(*d, all)) return {};
  }
  Image out = Image::MakeWrap(ImageInfo::MakeBGRA(w, h, AlphaType::Opaque), storage->data(),
                              rowBytes, [storage] {});
  if (!out) throw ECodecError("Out of memory while decoding an image");
  return out;
}

bool RowOpaque(const uint32_t* row, int w) {
  uint32_t all = 0xFF000000u;
  for (int x = 0; x < w; ++x) all &= row[x];
  return all == 0xFF000000u;
}

// Rows [y0, y1) of the image as a JPEG of their own. False when a premultiplied image
// has a pixel that is not opaque: Qt's writer would unpremultiply it.
bool WritePixels(Compressor& c, const Image& image, int quality, int y0, int y1) {
  if (setjmp(c.trap.jump)) return false;
  jpeg_create_compress(&c.info);
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = JDIMENSION(image.width());
  c.info.image_height = JDIMENSION(y1 - y0);
  c.info.input_components = 4;
  c.info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c.info);
  // An image made here has Qt's default 96 dpi.
  c.info.density_unit = 1;
  c.info.X_density = 96;
  c.info.Y_density = 96;
  jpeg_set_quality(&c.info, quality, TRUE);
  jpeg_start_compress(&c.info, TRUE);
  while (c.info.next_scanline < c.info.image_height) {
    JSAMPROW rows[8];
    const JDIMENSION y = c.info.next_scanline;
    const JDIMENSION n = std::min<JDIMENSION>(8, c.info.image_height - y);
    for (JDIMENSION i = 0; i < n; ++i) {
      const int r = y0 + int(y + i);
      if (!image.isOpaque() && !RowOpaque(image.row32(r), image.width())) return false;
      rows[i] = const_cast<uint8_t*>(image.row(r));
    }
    if (jpeg_write_scanlines(&c.info, rows, n) == 0) return false;
  }
  jpeg_finish_compress(&c.info);
  return true;
}

// Where a file from WritePixels has its frame height and its scan: the entropy-coded
// data runs from scanEnd to the closing marker.
struct FileParts {
  size_t heightAt = 0, scanStart = 0, scanEnd = 0;
};

bool FindParts(const uint8_t* p, size_t n, FileParts* parts) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[n - 2] != 0xFF || p[n - 1] != 0xD9) return false;
  for (size_t i = 2; i + 4 <= n;) {
    if (p[i] != 0xFF) return false;
    const uint8_t marker = p[i + 1];
    const size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    if (len < 2 || i + 2 + len > n - 2) return false;
    if (marker == 0xC0 && len >= 7) parts->heightAt = i + 5;
    if (marker == 0xDA) {
      parts->scanStart = i;
      parts->scanEnd = i + 2 + len;
      return parts->heightAt != 0;
    }
    i += 2 + len;
  }
  return false;
}

// Large pictures are encoded in bands on the worker pool, each band a JPEG of its own
// whose coded data becomes one restart interval of the file. Bands start on whole MCU
// rows, where the chroma downsampling starts afresh and a restart resets the DC
// prediction, so every block is coded as in one pass and the file decodes to the same
// pixels; only the restart markers are added. False when the bands cannot be made
// (the caller encodes in one pass) or when a pixel is not opaque.
enum class BandedWrite { Done, Unsuited, Failed };

BandedWrite WritePixelsInBands(const Image& image, int quality, int bands, QByteArray& out) {
  constexpr int kMcu = 16;  // 4:2:0
  const int w = image.width(), h = image.height();
  const int mcuRows = (h + kMcu - 1) / kMcu, mcusPerRow = (w + kMcu - 1) / kMcu;
  const int maxRows = 0xFFFF / mcusPerRow;  // a restart interval counts MCUs in 16 bits
  const int bandRows = std::min((mcuRows + std::max(bands, 1) - 1) / std::max(bands, 1), maxRows);
  if (bandRows < 1) return BandedWrite::Unsuited;
  const int count = (mcuRows + bandRows - 1) / bandRows;
  if (count < 2) return BandedWrite::Unsuited;
  std::vector<std::unique_ptr<Compressor>> parts(static_cast<size_t>(count));
  std::atomic<bool> failed{false};
  plat::ParallelFor(0, count, [&](int k) {
    if (failed.load(std::memory_order_relaxed)) return;
    parts[size_t(k)] = std::make_unique<Compressor>();
    const int y0 = k * bandRows * kMcu;
    if (!WritePixels(*parts[size_t(k)], image, quality, y0, std::min(h, y0 + bandRows * kMcu)))
      failed = true;
  });
  if (failed) return BandedWrite::Failed;
  std::vector<FileParts> where(static_cast<size_t>(count));
  size_t total = 16;
  const uint8_t* first = parts[0]->buffer;
  const FileParts& f = where[0];
  for (int k = 0; k < count; ++k) {
    const Compressor& c = *parts[size_t(k)];
    FileParts& g = where[size_t(k)];
    if (!FindParts(c.buffer, c.size, &g)) return BandedWrite::Unsuited;
    // Every band must have the first one's tables (the height aside).
    if (g.heightAt != f.heightAt || g.scanEnd != f.scanEnd ||
        std::memcmp(c.buffer, first, f.heightAt) != 0 ||
        std::memcmp(c.buffer + f.heightAt + 2, first + f.heightAt + 2, f.scanEnd - f.heightAt - 2))
      return BandedWrite::Unsuited;
    total += c.size;
  }
  out.clear();
  out.reserve(qsizetype(total));
  auto put = [&](const uint8_t* p, size_t n) {
    out.append(reinterpret_cast<const char*>(p), qsizetype(n));
  };
  put(first, f.heightAt);
  const uint8_t height[2] = {uint8_t(h >> 8), uint8_t(h)};
  put(height, 2);
  put(first + f.heightAt + 2, f.scanStart - f.heightAt - 2);
  const unsigned interval = unsigned(bandRows * mcusPerRow);
  const uint8_t dri[6] = {0xFF, 0xDD, 0, 4, uint8_t(interval >> 8), uint8_t(interval)};
  put(dri, 6);
  put(first + f.scanStart, f.scanEnd - f.scanStart);
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      const uint8_t rst[2] = {0xFF, uint8_t(0xD0 + (k - 1) % 8)};
      put(rst, 2);
    }
    const Compressor& c = *parts[size_t(k)];
    put(c.buffer + where[size_t(k)].scanEnd, c.size - 2 - where[size_t(k)].scanEnd);
  }
  const uint8_t eoi[2] = {0xFF, 0xD9};
  put(eoi, 2);
  return BandedWrite::Done;
}

bool EncodeJpeg(const Image& image, int quality, int bands, QByteArray& out) {
  // A tagged image gets Qt's writer, which stores its colour profile.
  if (!image || image.colorType() != ColorType::BGRA_8888 ||
      image.colorSpace() != ColorSpace::None ||
      (!image.isOpaque() && image.alphaType() != AlphaType::Premul))
    return false;
  quality = std::clamp(quality, 1, 100);
  if (bands < 0) bands = EncodeBands(image.width(), image.height());
  if (bands > 1) {
    const BandedWrite r = WritePixelsInBands(image, quality, bands, out);
    if (r != BandedWrite::Unsuited) return r == BandedWrite::Done;
  }
  Compressor c;
  if (!WritePixels(c, image, quality, 0, image.height())) return false;
  out = QByteArray(reinterpret_cast<const char*>(c.buffer), qsizetype(c.size));
  return true;
}

}  // namespace

Image DecodeJpegDirect(const uint8_t* data, size_t size, int maxLongSide) {
  return DecodeJpeg(data, size, maxLongSide, -1);
}

Image DecodeJpegInBands(const uint8_t* data, size_t size, int bands) {
  return DecodeJpeg(data, size, 0, std::max(bands, 2));
}

bool EncodeJpegDirect(const Image& image, int quality, QByteArray& out) {
  return EncodeJpeg(image, quality, -1, out);
}

bool EncodeJpegInBands(const Image& image, int quality, int bands, QByteArray& out) {
  return EncodeJpeg(image, quality, std::max(bands, 2), out);
}

}  // namespace gfx
