#include "platform/gfx/CodecJpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
// clang-format off: jpeglib.h needs <cstdio> first.
#include <jpeglib.h>
// clang-format on

#include "platform/gfx/Codec.h"
#include "platform/gfx/PixelStorage.h"

namespace gfx {

namespace {

// libjpeg reports errors through longjmp. Each guarded step below is a function whose
// locals are all trivial, so the jump skips no destructor; the structs' owners clean up.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr c) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(c->err)->jump, 1);
}

// A warning means damaged data: the caller leaves the file to Qt's reader.
void OnMessage(j_common_ptr c, int level) {
  if (level < 0) JumpOut(c);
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

bool ReadPixels(Decompressor& d, uint8_t* pixels, size_t rowBytes) {
  if (setjmp(d.trap.jump)) return false;
  // What Qt's reader asks at its default quality.
  d.info.out_color_space = JCS_EXT_BGRA;
  d.info.dct_method = JDCT_ISLOW;
  d.info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&d.info);
  if (d.info.output_components != 4) return false;
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW rows[8];
    const JDIMENSION y = d.info.output_scanline;
    const JDIMENSION n = std::min<JDIMENSION>(8, d.info.output_height - y);
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels + size_t(y + i) * rowBytes;
    if (jpeg_read_scanlines(&d.info, rows, n) == 0) return false;
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

bool RowOpaque(const uint32_t* row, int w) {
  uint32_t all = 0xFF000000u;
  for (int x = 0; x < w; ++x) all &= row[x];
  return all == 0xFF000000u;
}

// False when a premultiplied image has a pixel that is not opaque: Qt's writer would
// unpremultiply it.
bool WritePixels(Compressor& c, const Image& image, int quality) {
  if (setjmp(c.trap.jump)) return false;
  jpeg_create_compress(&c.info);
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = JDIMENSION(image.width());
  c.info.image_height = JDIMENSION(image.height());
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
      if (!image.isOpaque() && !RowOpaque(image.row32(int(y + i)), image.width())) return false;
      rows[i] = const_cast<uint8_t*>(image.row(int(y + i)));
    }
    if (jpeg_write_scanlines(&c.info, rows, n) == 0) return false;
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

Image DecodeJpegDirect(const uint8_t* data, size_t size, int maxLongSide) {
  if (!data || size < 3 || size > 0xFFFFFFFFu) return {};
  Decompressor d;
  if (!ReadHeader(d, data, size) || !CommonKind(d.info)) return {};
  const int w = int(d.info.image_width), h = int(d.info.image_height);
  const ISize reduced = ReducedSize({w, h}, maxLongSide);
  if (reduced.width != w || reduced.height != h) return {};
  if (!WithinPixelLimit(w, h)) throw EPictureTooLarge(w, h);
  const size_t rowBytes = size_t(w) * 4;
  std::shared_ptr<PixelStorage> storage = PixelStorage::Allocate(uint64_t(rowBytes) * h);
  if (!storage) throw ECodecError("Out of memory while decoding an image");
  if (!ReadPixels(d, storage->data(), rowBytes)) return {};
  Image out = Image::MakeWrap(ImageInfo::MakeBGRA(w, h, AlphaType::Opaque), storage->data(),
                              rowBytes, [storage] {});
  if (!out) throw ECodecError("Out of memory while decoding an image");
  return out;
}

bool EncodeJpegDirect(const Image& image, int quality, QByteArray& out) {
  // A tagged image gets Qt's writer, which stores its colour profile.
  if (!image || image.colorType() != ColorType::BGRA_8888 ||
      image.colorSpace() != ColorSpace::None ||
      (!image.isOpaque() && image.alphaType() != AlphaType::Premul))
    return false;
  Compressor c;
  if (!WritePixels(c, image, std::clamp(quality, 1, 100))) return false;
  out = QByteArray(reinterpret_cast<const char*>(c.buffer), qsizetype(c.size));
  return true;
}

}  // namespace gfx
