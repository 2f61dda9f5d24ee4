// Compares two folders of PNG files as pictures: the same names, and each pair the same size and
// the same RGB pixels, whatever their encoding (a palette or RGB, any filters or compression).
// Usage: skyward_same_pictures DIR_A DIR_B; exit 0 when all are the same, 1 otherwise.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "io/png_file.h"
#include "platform/render.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> pngNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.insert(e.path().filename().string());
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: skyward_same_pictures DIR_A DIR_B\n";
    return 2;
  }
  try {
    const auto a = pngNames(argv[1]), b = pngNames(argv[2]);
    if (a != b) {
      std::cout << "the folders hold other names (" << a.size() << " and " << b.size()
                << " PNG files)\n";
      return 1;
    }
    int differ = 0;
    for (const auto& name : a) {
      const auto x = skyward::readPng((fs::path(argv[1]) / name).string());
      const auto y = skyward::readPng((fs::path(argv[2]) / name).string());
      if (x.width != y.width || x.height != y.height || x.rgb != y.rgb) {
        if (++differ <= 5) std::cout << name << " differs\n";
      }
    }
    std::cout << a.size() << " pictures, " << differ << " differ\n";
    return differ == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "skyward_same_pictures: " << e.what() << "\n";
    return 2;
  }
}
