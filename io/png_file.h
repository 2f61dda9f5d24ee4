// The screen's pictures as PNG files: palette PNGs as screenshots are written, RGB ones for the
// tests and fixtures.
#pragma once

#include <string>

#include "platform/render.h"

namespace skyward {

// Messages name the file `name` (default: path), the name the user gave for the file written at
// path, and give the system's reason for a failed write.
// Writes a palette PNG: 2 bits a pixel for up to four colours (the graphics screen), 4 bits for up
// to sixteen (a text screen), compressed for speed. Throws std::runtime_error naming the file.
void writePng(const std::string& path, const IndexedImage& image, const std::string& name = {});
// Writes an 8-bit RGB PNG (for tests and fixtures: png_rgb.cpp, in the skyward_png library).
void writePng(const std::string& path, const Image& image, const std::string& name = {});
// The bytes of that file.
std::string encodePng(const IndexedImage& image);
// Reads a PNG written by either writePng, as RGB (for tests and fixtures, in skyward_png).
Image readPng(const std::string& path);

}  // namespace skyward
