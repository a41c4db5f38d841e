#include "mesh/texture/png_images.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "ending/console_text.h"
#include "mesh/whole_file.h"

namespace sylvaxis::mesh {

namespace {

// Subsamples a pixel's side is cut into, for the outline's smooth edge.
constexpr int kSubsamples = 4;
// The midrib: its half-width at the stalk (of the card's half-width), how
// much of it is left at its top, where it ends, and how pale it is (the
// share of white mixed in).
constexpr double kMidribWidth = 0.035;
constexpr double kMidribTaper = 0.4;
constexpr double kMidribEnd = 0.85;
constexpr double kMidribPale = 0.35;

// The ancillary chunks libpng keeps (text, palettes, unknown chunks), and
// the bytes of the largest it holds (a colour profile is rarely more than a
// few hundred kilobytes): libpng's own defaults, stated here.
constexpr png_uint_32 kMostKeptChunks = 1000;
constexpr png_alloc_size_t kLargestKeptChunk = 8000000;

uint8_t Byte(double c) {
  return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

// libpng reports its failures through these, with a jump back into the
// function that called it; the frames it jumps over own nothing with a
// destructor. The message goes to a fixed buffer, the error pointer.
struct PngTrouble {
  char message[200];
};

void OnError(png_structp png, png_const_charp message) {
  auto* trouble = static_cast<PngTrouble*>(png_get_error_ptr(png));
  std::snprintf(trouble->message, sizeof trouble->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Growing {
  std::vector<unsigned char>* bytes;
};

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Growing*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

void Flush(png_structp) {}

// 8-bit rows of RGBA (channels 4) or RGB (3); display colours are marked
// sRGB, data (a normal map) not.
bool Encode(const uint8_t* pixels, int width, int height, int channels, bool display,
            std::vector<unsigned char>& bytes, PngTrouble& trouble) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  Growing sink{&bytes};
  png_set_write_fn(png, &sink, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Display colours, as glTF takes a base colour texture.
  if (display) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (int row = 0; row < height; ++row) {
    png_write_row(png, pixels + static_cast<size_t>(row) * static_cast<size_t>(width) *
                                    static_cast<size_t>(channels));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct Reading {
  const std::vector<unsigned char>* bytes;
  size_t at;
};

void Take(png_structp png, png_bytep data, png_size_t length) {
  auto* from = static_cast<Reading*>(png_get_io_ptr(png));
  if (from->bytes->size() - from->at < length) png_error(png, "the file ends inside the image");
  std::memcpy(data, from->bytes->data() + from->at, length);
  from->at += length;
}

// Every row, through a buffer of one row that the caller owns (sized here,
// before the rows are read; resizing it later could not be jumped over).
bool Decode(const std::vector<unsigned char>& bytes, PngFacts& facts, std::vector<png_byte>& row,
            PngTrouble& trouble) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &trouble, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  Reading from{&bytes, 0};
  png_set_read_fn(png, &from, Take);
  // Set before the header is read, whatever the build of libpng holds by
  // default: its own buffers are sized from the header too.
  png_set_user_limits(png, kLargestImageSide, kLargestImageSide);
  png_set_chunk_cache_max(png, kMostKeptChunks);
  png_set_chunk_malloc_max(png, kLargestKeptChunk);
  png_read_info(png, info);
  facts.width = png_get_image_width(png, info);
  facts.height = png_get_image_height(png, info);
  facts.alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (row.size() < png_get_rowbytes(png, info)) {
    std::snprintf(trouble.message, sizeof trouble.message, "a row needs %zu bytes",
                  static_cast<size_t>(png_get_rowbytes(png, info)));
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < facts.height; ++y) png_read_row(png, row.data(), nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The header's width or height: the big-endian word at bytes 16 or 20 of a
// PNG (after the signature and the IHDR chunk's length and name), or 0 in a
// file too short to hold it.
uint32_t HeaderWord(const std::vector<unsigned char>& bytes, size_t at) {
  if (bytes.size() < 24) return 0;
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

// The widest row libpng may hand over: 8 bytes a pixel (16-bit RGBA).
size_t RowRoom(uint32_t width) {
  return size_t{width} * 8 + 1;
}

}  // namespace

std::vector<uint8_t> LeafPixels(const Colour& display) {
  const Colour pale{display.r + (1 - display.r) * kMidribPale,
                    display.g + (1 - display.g) * kMidribPale,
                    display.b + (1 - display.b) * kMidribPale};
  std::vector<uint8_t> pixels(static_cast<size_t>(kLeafImageWidth) * kLeafImageHeight * 4);
  constexpr int kPerPixel = kSubsamples * kSubsamples;
  for (int py = 0; py < kLeafImageHeight; ++py) {
    for (int px = 0; px < kLeafImageWidth; ++px) {
      int inside = 0, rib = 0;
      for (int j = 0; j < kSubsamples; ++j) {
        for (int i = 0; i < kSubsamples; ++i) {
          // The card's section: x across from -1 to 1, y from the stalk
          // (-1, the image's bottom) to the tip (1, its top).
          const double x = 2 * (px + (i + 0.5) / kSubsamples) / kLeafImageWidth - 1;
          const double y = 1 - 2 * (py + (j + 0.5) / kSubsamples) / kLeafImageHeight;
          if (!(std::fabs(x) < 0.9 * (1 - y * y))) continue;
          ++inside;
          const double up = (y + 1) / 2;  // 0 at the stalk, 1 at the tip
          if (y < kMidribEnd && std::fabs(x) < kMidribWidth * (1 - (1 - kMidribTaper) * up)) {
            ++rib;
          }
        }
      }
      // Transparent pixels keep the leaf's colour.
      const auto mix = [&](double leaf, double vein) {
        return inside == 0 ? leaf : (leaf * (inside - rib) + vein * rib) / inside;
      };
      uint8_t* p = &pixels[(static_cast<size_t>(py) * kLeafImageWidth + px) * 4];
      p[0] = Byte(mix(display.r, pale.r));
      p[1] = Byte(mix(display.g, pale.g));
      p[2] = Byte(mix(display.b, pale.b));
      p[3] = static_cast<uint8_t>((inside * 255 + kPerPixel / 2) / kPerPixel);
    }
  }
  return pixels;
}

std::vector<unsigned char> LeafPng(const Colour& display) {
  const std::vector<uint8_t> pixels = LeafPixels(display);
  std::vector<unsigned char> bytes;
  PngTrouble trouble{};
  if (!Encode(pixels.data(), kLeafImageWidth, kLeafImageHeight, 4, true, bytes, trouble)) {
    throw ImageError(std::string("libpng could not encode the leaf's image: ") + trouble.message);
  }
  return bytes;
}

namespace {

// A leaf of the spray, on the square from (0, 0) at its lower left to (1, 1):
// where its stalk is, its direction from the vertical (radians, positive to
// the right), its length, and its shade (a share of the colour added).
struct SprayLeaf {
  double x, y, angle, length, shade;
};
constexpr SprayLeaf kSpray[] = {
    {0.5, 0.05, -1.22, 0.42, -0.12}, {0.5, 0.07, 1.18, 0.42, 0.04},
    {0.5, 0.20, -0.78, 0.46, 0.08},  {0.5, 0.22, 0.74, 0.46, -0.08},
    {0.5, 0.36, -0.36, 0.46, -0.04}, {0.5, 0.38, 0.40, 0.46, 0.10},
    {0.5, 0.50, 0.0, 0.48, 0.0},
};
// The stalk's half-width at its foot, and where it ends.
constexpr double kSprayStalk = 0.012;
constexpr double kSprayStalkEnd = 0.52;

}  // namespace

std::vector<uint8_t> ClusterPixels(const Colour& display) {
  constexpr int kSide = kClusterImageSide;
  const Colour pale{display.r + (1 - display.r) * kMidribPale,
                    display.g + (1 - display.g) * kMidribPale,
                    display.b + (1 - display.b) * kMidribPale};
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  constexpr int kPerPixel = kSubsamples * kSubsamples;
  for (int py = 0; py < kSide; ++py) {
    for (int px = 0; px < kSide; ++px) {
      int inside = 0;
      double sum[3] = {0, 0, 0};
      for (int j = 0; j < kSubsamples; ++j) {
        for (int i = 0; i < kSubsamples; ++i) {
          const double x = (px + (i + 0.5) / kSubsamples) / kSide;
          const double y = 1 - (py + (j + 0.5) / kSubsamples) / kSide;
          // The last leaf drawn over a place is the one seen there.
          const Colour* colour = nullptr;
          Colour shaded{};
          if (std::fabs(x - 0.5) < kSprayStalk * (1 - 0.5 * y / kSprayStalkEnd) &&
              y < kSprayStalkEnd) {
            colour = &pale;
          }
          for (const SprayLeaf& leaf : kSpray) {
            const double dx = x - leaf.x, dy = y - leaf.y;
            const double s = std::sin(leaf.angle), c = std::cos(leaf.angle);
            const double along = (dx * s + dy * c) / leaf.length;  // 0 at its stalk, 1 at its tip
            const double across =
                (dx * c - dy * s) / (leaf.length / 4);  // of the card's half-width
            const double v = 2 * along - 1;             // the single leaf's y
            if (!(std::fabs(across) < 0.9 * (1 - v * v))) continue;
            if (v < kMidribEnd &&
                std::fabs(across) < kMidribWidth * (1 - (1 - kMidribTaper) * along)) {
              colour = &pale;
              continue;
            }
            const double k = leaf.shade;
            const auto tone = [k](double channel) {
              return k < 0 ? channel * (1 + k) : channel + (1 - channel) * k;
            };
            shaded = {tone(display.r), tone(display.g), tone(display.b)};
            colour = &shaded;
          }
          if (colour == nullptr) continue;
          ++inside;
          sum[0] += colour->r;
          sum[1] += colour->g;
          sum[2] += colour->b;
        }
      }
      // Transparent pixels keep the leaf's colour.
      uint8_t* p = &pixels[(static_cast<size_t>(py) * kSide + px) * 4];
      const double channel[3] = {display.r, display.g, display.b};
      for (int k = 0; k < 3; ++k) p[k] = Byte(inside == 0 ? channel[k] : sum[k] / inside);
      p[3] = static_cast<uint8_t>((inside * 255 + kPerPixel / 2) / kPerPixel);
    }
  }
  return pixels;
}

std::vector<unsigned char> ClusterPng(const Colour& display) {
  const std::vector<uint8_t> pixels = ClusterPixels(display);
  std::vector<unsigned char> bytes;
  PngTrouble trouble{};
  if (!Encode(pixels.data(), kClusterImageSide, kClusterImageSide, 4, true, bytes, trouble)) {
    throw ImageError(std::string("libpng could not encode the leaves' image: ") + trouble.message);
  }
  return bytes;
}

std::vector<unsigned char> RgbaPng(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<unsigned char> bytes;
  PngTrouble trouble{};
  if (!Encode(pixels.data(), width, height, 4, true, bytes, trouble)) {
    throw ImageError(std::string("libpng could not encode an image: ") + trouble.message);
  }
  return bytes;
}

std::vector<unsigned char> RgbPng(const std::vector<uint8_t>& pixels, int width, int height,
                                  bool display) {
  std::vector<unsigned char> bytes;
  PngTrouble trouble{};
  if (!Encode(pixels.data(), width, height, 3, display, bytes, trouble)) {
    throw ImageError(std::string("libpng could not encode an image: ") + trouble.message);
  }
  return bytes;
}

bool DecodeRgba(const std::vector<unsigned char>& bytes, unsigned& width, unsigned& height,
                std::vector<uint8_t>& pixels) {
  pixels.clear();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return false;
  if (static_cast<unsigned long long>(image.width) * image.height > kLargestDecodedPixels) {
    png_image_free(&image);
    return false;
  }
  // sRGB 8-bit RGBA, the values as stored for an 8-bit sRGB file.
  image.format = PNG_FORMAT_RGBA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    pixels.clear();
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

bool CheckPng(const std::vector<unsigned char>& bytes, PngFacts& facts, std::string& why) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    why = "not a PNG file";
    return false;
  }
  const uint32_t width = HeaderWord(bytes, 16), height = HeaderWord(bytes, 20);
  if (width > kLargestImageSide || height > kLargestImageSide) {
    why = std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
          std::to_string(kLargestImageSide) + " x " + std::to_string(kLargestImageSide) +
          " an image may have";
    return false;
  }
  std::vector<png_byte> row(RowRoom(width));
  PngTrouble trouble{};
  if (!Decode(bytes, facts, row, trouble)) {
    why = trouble.message[0] != '\0' ? trouble.message : "libpng could not read it";
    return false;
  }
  return true;
}

std::vector<unsigned char> ReadPngFile(const std::string& path, PngFacts& facts) {
  std::string text;
  if (const std::optional<std::string> why = ReadWholeFile(path, text)) {
    throw ImageError(ConsoleEscaped(path) + ": cannot read the image: " + *why);
  }
  std::vector<unsigned char> bytes(text.begin(), text.end());
  std::string why;
  if (!CheckPng(bytes, facts, why)) {
    throw ImageError(ConsoleEscaped(path) + ": not a readable PNG image: " + ConsoleEscaped(why));
  }
  return bytes;
}

}  // namespace sylvaxis::mesh
