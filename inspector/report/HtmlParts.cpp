/*
 * Builds the page's raw pieces without outside libraries. These are a colour palette interpolated
 * from nine colour-map points, the mapping of counts to palette indexes, HTML escaping, base64,
 * and an 8-bit palette PNG. The PNG is written by hand: CRC-32 checked chunks around a zlib stream
 * of uncompressed stored blocks. The PNG palette is paletteColour over all 256 indexes, so the
 * index that colourIndex returns (0 for no hits, 1 to 255 for counts) selects its colour directly.
 * niceTicks and tickLabel choose and print round axis values for the charts.
 */
#include "report/HtmlParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morven::html {

namespace {

// Viridis at nine points from 0 to 1; the palette interpolates between them.
constexpr uint8_t VIRIDIS[9][3] = {{0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
                                   {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c}, {0x28, 0xae, 0x80},
                                   {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25}};
// Index 0 takes a colour outside the colour map, so pixels without hits stand apart from the
// lowest count.
constexpr uint8_t NO_HITS[3] = {0xee, 0xee, 0xee};

uint32_t crc32(const std::string& bytes, size_t from) {
  // The lookup table is built once, on the first call, as a function-local static.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  // The CRC runs from `from` to the end, so pngChunk's checksum covers the type and data but not
  // the length in front of them.
  for (size_t i = from; i < bytes.size(); ++i) c = table[(c ^ uint8_t(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put32(std::string& s, uint32_t v) {
  // Most significant byte first, as PNG lengths and the zlib trailer require.
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

// A PNG chunk: length, type, data, CRC of type and data.
void pngChunk(std::string& png, const char* type, const std::string& data) {
  put32(png, uint32_t(data.size()));
  const size_t start = png.size();
  png += type;
  png += data;
  put32(png, crc32(png, start));
}

// A zlib stream of stored deflate blocks.
std::string storedZlib(const std::string& raw) {
  std::string z = "\x78\x01";
  // Adler-32 of the raw bytes; the zlib stream ends with it.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  size_t at = 0;
  // A stored block holds at most 65535 bytes and carries a final flag, its length, and the
  // length's one's complement, low byte first. 70000 raw bytes make blocks of 65535 and 4465, and
  // only the second is marked final. The do-while gives an empty input one final block of length
  // 0.
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    z += char(at + n == raw.size() ? 1 : 0);
    z += char(n & 0xFF), z += char(n >> 8);
    z += char(~n & 0xFF), z += char((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  put32(z, (b << 16) | a);
  return z;
}

double niceStep(double range, int n) {
  // Takes the first of 1, 2, 5 or 10 times a power of ten that reaches range / n. For range 448
  // and n = 8, raw is 56 and p is 10; 10, 20 and 50 fall short, so 100 is returned. range must be
  // positive, which niceTicks ensures.
  const double raw = range / std::max(n, 1);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

}  // namespace

std::array<uint8_t, 3> paletteColour(int i) {
  // Zero and negative indexes give the no-hits colour.
  if (i <= 0) return {NO_HITS[0], NO_HITS[1], NO_HITS[2]};
  // Indexes 1 to 255 spread over the eight gaps between the nine points. Index 128 gives t = 4
  // exactly, the fifth point. Index 255 gives t = 8, where k is held at 7 with f = 1, so the last
  // point is reached without reading past the table.
  const double t = double(i - 1) / 254.0 * 8.0;
  const int k = std::min(int(t), 7);
  const double f = t - k;
  std::array<uint8_t, 3> c{};
  for (int j = 0; j < 3; ++j) {
    c[j] = uint8_t(std::lround(VIRIDIS[k][j] + f * (VIRIDIS[k + 1][j] - VIRIDIS[k][j])));
  }
  return c;
}

int colourIndex(uint64_t count, uint64_t most, bool logScale) {
  // With a non-zero count and most of 0 or 1, the count is the top of the scale.
  if (count == 0) return 0;
  if (most <= 1) return 255;
  // For a count of 10 and most of 1000, the log scale gives f = 1/3 and index 1 + 85 = 86; the
  // linear scale gives f = 0.01 and index 1 + 3 = 4. A count of 1 always maps to index 1 on the
  // log scale.
  const double f =
      logScale ? std::log(double(count)) / std::log(double(most)) : double(count) / double(most);
  return 1 + int(std::lround(254.0 * std::clamp(f, 0.0, 1.0)));
}

std::string escape(const std::string& text) {
  std::string s;
  for (char c : text) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      case '\'':
        s += "&#39;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

std::string base64(const std::string& bytes) {
  static const char* const DIGITS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  s.reserve((bytes.size() + 2) / 3 * 4);
  // Each group of three bytes becomes four digits. A last group of one byte gives two digits and
  // "==", and a group of two bytes gives three digits and "=".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    s += DIGITS[v >> 18], s += DIGITS[(v >> 12) & 63];
    s += i + 1 < bytes.size() ? DIGITS[(v >> 6) & 63] : '=';
    s += i + 2 < bytes.size() ? DIGITS[v & 63] : '=';
  }
  return s;
}

// indexes must hold at least width * height entries; each row is read from its own offset.
std::string palettePng(const std::vector<uint8_t>& indexes, uint32_t width, uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette
  pngChunk(png, "IHDR", header);
  std::string palette;
  for (int i = 0; i < 256; ++i) {
    for (uint8_t c : paletteColour(i)) palette += char(c);
  }
  pngChunk(png, "PLTE", palette);
  std::string raw;
  raw.reserve(size_t(height) * (width + 1));
  for (uint32_t row = 0; row < height; ++row) {
    // Every scanline starts with its filter type, and 0 leaves the row bytes as they are.
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(indexes.data()) + size_t(row) * width, width);
  }
  pngChunk(png, "IDAT", storedZlib(raw));
  pngChunk(png, "IEND", "");
  return png;
}

std::vector<double> niceTicks(double lo, double hi, int n) {
  std::vector<double> ticks;
  // An empty or reversed range, or one with NaN, yields just lo.
  if (!(hi > lo)) return {lo};
  const double step = niceStep(hi - lo, n);
  // A range far from 0 and narrow against its place (a file's timer that
  // put the hits 2^59 ticks after the shutter opened) may be narrower than
  // the doubles there can tell apart: v + step is then v. So the ticks stop
  // where a step no longer moves them, and at a few times n.
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
    // A tick that lands within rounding error of 0 is printed as 0.
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    if (!(v + step > v) || ticks.size() > size_t(4 * n + 4)) break;
  }
  return ticks;
}

std::string tickLabel(double v) {
  char text[32];
  // Large values get three significant digits (2500000 prints as 2.5e+06). Others get up to ten,
  // so 0.1 stays "0.1".
  if (std::abs(v) >= 1e6) {
    std::snprintf(text, sizeof text, "%.3g", v);
  } else {
    std::snprintf(text, sizeof text, "%.10g", v);
  }
  return text;
}

}  // namespace morven::html
