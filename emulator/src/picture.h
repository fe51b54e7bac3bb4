// The live picture of an emulated channel: a moving test pattern, JPEG encoded.
//   y 0-299    eight colour bars of 80 pixels (white, yellow, cyan, green, magenta, red,
//              blue, black)
//   y 300-479  dark band: "CH n" at (16,306) and "#frame" at (400,306), the device
//              address at (16,336) and clock at (16,366) in a 5x7 font scaled 3 times;
//              a white 60-pixel square at y 404 crossing from x 0 to 580 every 4 s
// Brightness scales every value by brightness / 50; grey turns it to luma.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devemu {

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;
constexpr int kFrameMs = 100;  // 10 pictures a second
constexpr int kFocusMs = 200;  // 5 focus texts a second
constexpr int kSquareSide = 60;
constexpr int kSquareTop = 404;
constexpr int kSquareCrossMs = 4000;

struct PatternInput {
  int channel = 0;  // 0-based; the picture shows channel + 1
  std::string address, clock;
  uint64_t frame = 0;
  int64_t elapsedMs = 0;  // since the play began: places the square
  int brightness = 50;
  bool grey = false;
};

// RGB rows, kPictureWidth x kPictureHeight x 3.
void DrawPattern(const PatternInput& in, std::vector<uint8_t>& rgb);
// JPEG of the pattern; empty when encoding fails.
std::string EncodePattern(const PatternInput& in);
// Left edge of the square at a time of the play.
int SquareLeft(int64_t elapsedMs);
// Focus peak of the slow rise and fall, tick n (one per kFocusMs).
int FocusWave(uint64_t tick);

}  // namespace devemu
