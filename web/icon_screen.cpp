// Build tool of the web page, run by node: plays the icon's input script headless and writes the
// screen at its end as a binary PPM, from which the page's icons are cut.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/entry.h"
#include "hosts/headless/host.h"
#include "hosts/headless/script.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "platform/render.h"

int main(int argc, char** argv) {
  using namespace skyward;
  if (argc != 5) {
    std::fprintf(stderr, "usage: icon_screen FONT SCRIPT RUN_FOR_MS OUT.ppm\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw std::runtime_error(std::string(argv[1]) + ": cannot read");
    const Font font = parseFont(bytes, argv[1]);
    const auto script = loadScript(argv[2]);
    HeadlessHost host(TimeOfDay{12, 0, 0, 0});
    auto p = std::make_unique<Platform>(host, font);
    host.watch(p->keyQueue);
    p->clock.setDeadline(cyclesFromMs(std::stoll(argv[3])));
    scheduleScript(p->keyQueue, script);
    runToEnd(*p, nullptr);
    const Image image = render(p->screen.display(), p->screen.font());
    std::ofstream out(argv[4], std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()),
              static_cast<std::streamsize>(image.rgb.size()));
    if (!out.flush()) throw std::runtime_error(std::string(argv[4]) + ": cannot write");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "icon_screen: %s\n", e.what());
    return 1;
  }
  return 0;
}
