// The watching window of render_mode "human", a module of its own: loaded only when a game is to
// be watched, so that importing skyward maps none of the display libraries.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "hosts/sdl/viewer.h"
#include "platform/render.h"

namespace py = pybind11;

namespace {

class PyViewer {
 public:
  explicit PyViewer(const std::string& title) : viewer_(std::in_place, title) {}

  // Shows a picture of rows x columns x 3 bytes; false once the window has been closed.
  bool show(const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>& rgb) {
    if (!viewer_) return false;
    if (rgb.ndim() != 3 || rgb.shape(2) != 3 || rgb.shape(0) < 1 || rgb.shape(1) < 1) {
      throw py::value_error("the picture must be rows x columns x 3 bytes");
    }
    skyward::Image image;
    image.width = static_cast<int>(rgb.shape(1));
    image.height = static_cast<int>(rgb.shape(0));
    image.rgb.resize(static_cast<std::size_t>(rgb.size()));
    std::memcpy(image.rgb.data(), rgb.data(), image.rgb.size());
    py::gil_scoped_release free;
    return viewer_->show(image);
  }
  void close() { viewer_.reset(); }
  bool open() const { return viewer_ && viewer_->open(); }

 private:
  std::optional<skyward::Viewer> viewer_;
};

}  // namespace

PYBIND11_MODULE(_viewer, m) {
  m.doc() = "The window that shows a game of skyward as it is played";
  py::class_<PyViewer>(m, "Viewer")
      .def(py::init<const std::string&>(), py::arg("title"))
      .def("show", &PyViewer::show, py::arg("rgb"))
      .def("close", &PyViewer::close)
      .def_property_readonly("open", &PyViewer::open);
}
