// PNG files of rendered screens: palette pictures, encoded here through zlib.
#include "io/png_file.h"

#include <zlib.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "io/shown_text.h"

namespace skyward {

namespace {

void putBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk: length, type, data, and the CRC of type and data.
void putChunk(std::string& out, const char* type, const std::string& data) {
  putBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out += type;
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + from),
                    static_cast<uInt>(out.size() - from));
  putBig32(out, static_cast<std::uint32_t>(crc));
}

// One zlib stream kept for every picture of a thread, made again for each by a reset: runs of one
// value matched (the screens are mostly long runs), which is much quicker than searching for
// repeats and compresses them as well.
class Deflater {
 public:
  Deflater() { ok_ = deflateInit2(&z_, 1, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses all of in into out (sized by compressBound), which is cut to what it holds.
  bool run(const std::string& in, std::string& out) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(out.size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

bool deflateWhole(const std::string& in, std::string& out) {
  thread_local Deflater deflater;
  return deflater.run(in, out);
}

}  // namespace

std::string encodePng(const IndexedImage& image) {
  const int bits = image.palette.size() <= 4 ? 2 : 4;
  const auto width = static_cast<std::size_t>(image.width);
  const std::size_t perByte = 8 / static_cast<std::size_t>(bits);
  const std::size_t stride = (width + perByte - 1) / perByte;
  // Rows of packed colour numbers, the leftmost in the high bits, each after filter byte 0.
  std::string raw((stride + 1) * static_cast<std::size_t>(image.height), '\0');
  const std::uint8_t* in = image.index.data();
  auto* row = reinterpret_cast<std::uint8_t*>(raw.data());
  for (int y = 0; y < image.height; ++y, row += stride + 1, in += width) {
    std::uint8_t* out = row + 1;
    std::size_t x = 0;
    // Eight pixels at a time, one colour number a byte (the first in the lowest byte once
    // loaded): four 2-bit numbers a byte out, or two 4-bit ones.
    for (; std::endian::native == std::endian::little && x + 8 <= width; x += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, in + x, 8);
      if (bits == 2) {
        // Each number moved to its place in the top byte of a product, where no two overlap.
        constexpr std::uint64_t kGather = (1ULL << 30) | (1ULL << 20) | (1ULL << 10) | 1;
        out[0] = static_cast<std::uint8_t>((eight & 0xFFFFFFFF) * kGather >> 24);
        out[1] = static_cast<std::uint8_t>((eight >> 32) * kGather >> 24);
        out += 2;
      } else {
        std::uint64_t pairs = ((eight << 4) | (eight >> 8)) & 0x00FF00FF00FF00FFULL;
        pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFULL;
        pairs = (pairs | pairs >> 16) & 0xFFFFFFFFULL;
        for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(pairs >> (8 * k));
        out += 4;
      }
    }
    if (bits == 2) {
      for (; x + 4 <= width; x += 4)
        *out++ =
            static_cast<std::uint8_t>(in[x] << 6 | in[x + 1] << 4 | in[x + 2] << 2 | in[x + 3]);
    } else {
      for (; x + 2 <= width; x += 2) *out++ = static_cast<std::uint8_t>(in[x] << 4 | in[x + 1]);
    }
    if (x < width) {  // the last byte of a row, part filled
      unsigned byte = 0;
      for (std::size_t k = 0; k < perByte; ++k) {
        byte = (byte << bits) | (x + k < width ? in[x + k] : 0u);
      }
      *out = static_cast<std::uint8_t>(byte);
    }
  }
  // The fastest zlib level: a screen's long runs of one value compress well even so.
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  if (!deflateWhole(raw, packed)) throw std::runtime_error("PNG: cannot compress");

  std::string header;
  putBig32(header, static_cast<std::uint32_t>(image.width));
  putBig32(header, static_cast<std::uint32_t>(image.height));
  header += static_cast<char>(bits);
  header += '\3';          // colour type: palette
  header.append(3, '\0');  // deflate, adaptive filters (all rows "none"), no interlace
  std::string palette;
  for (const Rgb& c : image.palette) {
    palette += static_cast<char>(c.r);
    palette += static_cast<char>(c.g);
    palette += static_cast<char>(c.b);
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  putChunk(png, "IHDR", header);
  putChunk(png, "PLTE", palette);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", "");
  return png;
}

void writePng(const std::string& path, const IndexedImage& image, const std::string& name) {
  const std::string shown = shownText(name.empty() ? path : name);
  if (image.width <= 0 || image.height <= 0 || image.palette.empty() || image.palette.size() > 16 ||
      image.index.size() != static_cast<std::size_t>(image.width * image.height)) {
    throw std::runtime_error(shown + ": not a whole image to write");
  }
  const std::string png = encodePng(image);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error(shown + ": cannot write PNG: " + std::strerror(errno));
  }
  // A write the system refused: its reason.
  errno = 0;
  std::string why;
  if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
    why = errno != 0 ? std::strerror(errno) : "write error";
  }
  if (why.empty() && std::fflush(file) != 0) why = std::strerror(errno);
  if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) throw std::runtime_error(shown + ": cannot write PNG: " + why);
}

}  // namespace skyward
