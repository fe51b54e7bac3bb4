/*
 * Draws the test pattern into an RGB buffer and compresses it to JPEG with libjpeg. Fill paints
 * clipped rectangles, and Text turns each character into 3x3 blocks from the glyph table.
 * DrawPattern lays out the bars, the band, the texts and the moving square, then applies grey and
 * brightness to every pixel. Compress drives libjpeg with setjmp-based error recovery, and
 * EncodePattern copies the compressed buffer into a string and frees it.
 */
#include "picture.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace devemu {

namespace {

struct Glyph {
  char c;
  uint8_t rows[7];  // five bits a row, high bit on the left
};

// The characters the pattern writes; others stay blank.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};
constexpr int kScale = 3;
// Each character takes 18 pixels: 15 for the five scaled columns and a 3-pixel gap.
constexpr int kAdvance = 6 * kScale;
constexpr int kBarsBottom = 300;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBars[] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                         {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
constexpr Rgb kBand = {40, 40, 40};
constexpr Rgb kInk = {235, 235, 235};

void Fill(std::vector<uint8_t>& px, int x0, int y0, int w, int h, Rgb c) {
  // Clipped to the picture, so a rectangle partly outside it, or a square near the right edge,
  // never writes past the buffer.
  for (int y = std::max(0, y0); y < std::min(kPictureHeight, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(kPictureWidth, x0 + w); ++x) {
      uint8_t* p = &px[size_t(y * kPictureWidth + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
}

void Text(std::vector<uint8_t>& px, int x, int y, const std::string& s) {
  for (char ch : s) {
    for (const Glyph& g : kFont) {
      if (g.c != ch) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g.rows[row] & (0x10 >> col)) Fill(px, x + col * kScale, y + row * kScale, kScale, kScale, kInk);
    }
    // A character that is not in the font still advances, which leaves a blank cell.
    x += kAdvance;
  }
}

struct JpegError {
  // mgr comes first, so the error manager pointer that libjpeg hands back can be cast to the whole
  // struct.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// Jumps back to Compress instead of running the library's default error exit, which ends the
// process.
void OnJpegError(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// Kept apart from EncodePattern so that no object with a destructor lives across setjmp.
bool Compress(const std::vector<uint8_t>& px, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  // A libjpeg error lands here; the compressor is destroyed and the call fails.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  // libjpeg allocates *out itself; the caller must free it even when compression fails.
  jpeg_mem_dest(&c, out, size);
  c.image_width = kPictureWidth;
  c.image_height = kPictureHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // next_scanline counts rows written, so each pass hands over the next 640*3-byte row.
    JSAMPROW row = const_cast<JSAMPROW>(&px[size_t(c.next_scanline) * kPictureWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

int SquareLeft(int64_t elapsedMs) {
  // The double modulo maps negative times into 0..3999 as well. At 2000 ms the left edge is
  // 2000*580/4000 = 290; at -1000 ms, t is 3000 and the edge is 435.
  int64_t t = ((elapsedMs % kSquareCrossMs) + kSquareCrossMs) % kSquareCrossMs;
  return int(t * (kPictureWidth - kSquareSide) / kSquareCrossMs);
}

int FocusWave(uint64_t tick) {
  // Up over 8 s, down over 8 s, between 100 and 900.
  int phase = int(tick % 80);
  // One cycle is 80 ticks (16 s at 200 ms). Phase 0 gives 100 and phase 40 gives 900; tick 20
  // gives 100+20*20 = 500.
  int up = phase < 40 ? phase : 80 - phase;
  return 100 + up * 20;
}

void DrawPattern(const PatternInput& in, std::vector<uint8_t>& px) {
  px.assign(size_t(kPictureWidth) * kPictureHeight * 3, 0);
  for (int i = 0; i < 8; ++i) Fill(px, i * 80, 0, 80, kBarsBottom, kBars[i]);
  Fill(px, 0, kBarsBottom, kPictureWidth, kPictureHeight - kBarsBottom, kBand);
  Text(px, 16, 306, "CH " + std::to_string(in.channel + 1));
  Text(px, 400, 306, "#" + std::to_string(in.frame));
  Text(px, 16, 336, in.address);
  Text(px, 16, 366, in.clock);
  // The square is drawn after the texts so it lies on top of them, and before grey and brightness
  // so both apply to it too.
  Fill(px, SquareLeft(in.elapsedMs), kSquareTop, kSquareSide, kSquareSide, kInk);
  // Brightness is clamped to 0..100. At 50 the values stay as they are, at 0 everything turns
  // black, and at 100 they double up to 255: bar white 235 becomes 255.
  int b = std::max(0, std::min(100, in.brightness));
  for (size_t i = 0; i < px.size(); i += 3) {
    int r = px[i], g = px[i + 1], bl = px[i + 2];
    // Rec. 601 luma weights; the integer division rounds down.
    if (in.grey) r = g = bl = (299 * r + 587 * g + 114 * bl) / 1000;
    px[i] = uint8_t(std::min(255, r * b / 50));
    px[i + 1] = uint8_t(std::min(255, g * b / 50));
    px[i + 2] = uint8_t(std::min(255, bl * b / 50));
  }
}

std::string EncodePattern(const PatternInput& in) {
  std::vector<uint8_t> px;
  DrawPattern(in, px);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::string jpeg;
  if (Compress(px, &out, &size) && out) jpeg.assign(reinterpret_cast<char*>(out), size);
  // Freed even when out stayed null or compression failed, since free of null is allowed.
  free(out);
  return jpeg;
}

}  // namespace devemu
