// The compiled part of the Python module: one game (Env) and many on a pool of threads
// (VectorEnv), their observations, actions checked, states saved and restored.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/batch.h"
#include "agent/environment.h"
#include "io/font_file.h"
#include "platform/font.h"
#include "platform/render.h"

namespace py = pybind11;
using namespace py::literals;

namespace skyward::agent {
namespace {

constexpr py::ssize_t kHeight = Display::kHeight, kWidth = Display::kWidth;

// A font named by a path, or the default font (none named, or DEFAULT_FONT itself).
std::optional<std::string> fontName(std::optional<std::string> path) {
  if (path && *path == SKYWARD_DEFAULT_FONT) path.reset();
  return path;
}

// Ctrl-C while a wait of the environment's work was cut short: true when the signal's handler
// raised (KeyboardInterrupt, as a rule), which stays set for the caller to throw.
bool signalRaised() {
  py::gil_scoped_acquire hold;
  return PyErr_CheckSignals() != 0;
}

// The font, read with the interpreter free: a file that keeps it waiting (a FIFO that no one
// writes) waits on through any signal whose handler raises nothing, and Ctrl-C raises
// KeyboardInterrupt.
std::shared_ptr<const Font> fontAt(const std::optional<std::string>& path) {
  const std::string file = path.value_or(SKYWARD_DEFAULT_FONT);
  std::optional<Font> font;
  std::string error;
  bool interrupted = false;
  {
    py::gil_scoped_release free;
    try {
      font = loadFont(file, [] { return !signalRaised(); });
    } catch (const FontInterrupted&) {
      interrupted = true;
    } catch (const FontError& e) {
      error = e.what();
    }
  }
  if (interrupted) throw py::error_already_set();
  if (!font) throw py::value_error(error);
  return std::make_shared<const Font>(*font);
}

// A range of game seeds as the Python side gives it: (start, stop), none for the clock's.
using SeedRange = std::optional<std::pair<int, int>>;

Config configOf(int handicap, int warhead, int frameSkip, double sticky, std::int64_t maxFrames,
                double cityPenalty, const SeedRange& gameSeeds) {
  Config c{handicap, warhead, frameSkip, sticky, maxFrames, cityPenalty};
  if (gameSeeds) {
    if (gameSeeds->second <= gameSeeds->first) {
      throw py::value_error("game_seeds range(" + std::to_string(gameSeeds->first) + ", " +
                            std::to_string(gameSeeds->second) + ") holds no seed");
    }
    c.gameSeedFirst = gameSeeds->first;
    c.gameSeedCount = gameSeeds->second - gameSeeds->first;
  }
  try {
    checkConfig(c);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  return c;
}

ObsType obsTypeOf(const std::string& name) {
  if (name == "screen") return ObsType::Screen;
  if (name == "rgb") return ObsType::Rgb;
  if (name == "state") return ObsType::State;
  if (name == "grayscale") return ObsType::Gray;
  throw py::value_error("obs_type '" + name +
                        "' is not one of 'screen', 'rgb', 'state', 'grayscale'");
}

// The shape and type of one observation.
const std::vector<py::ssize_t>& obsShape(ObsType t) {
  static const std::vector<py::ssize_t> screen{kHeight, kWidth}, rgb{kHeight, kWidth, 3},
      state{kStateSize};
  switch (t) {
    case ObsType::Screen:
    case ObsType::Gray:
      return screen;
    case ObsType::Rgb:
      return rgb;
    case ObsType::State:
      break;
  }
  return state;
}
py::dtype obsDtype(ObsType t) {
  return t == ObsType::State ? py::dtype::of<float>() : py::dtype::of<std::uint8_t>();
}

// Strides of a C-ordered array of the shape and item size.
std::vector<py::ssize_t> cStrides(const std::vector<py::ssize_t>& shape, py::ssize_t item) {
  // Works from the last axis back, each stride being the item size times the lengths of the axes
  // after it. Shape {2, 5, 3} with items of 1 byte gives 1, then 3, then 15: strides {15, 3, 1}.
  std::vector<py::ssize_t> s(shape.size());
  py::ssize_t at = item;
  for (std::size_t k = shape.size(); k-- > 0;) {
    s[k] = at;
    at *= shape[k];
  }
  return s;
}

// A new array of `lead` observations (none: one observation), made straight through numpy's
// own call: a step makes one, and pybind11's general path costs more than the step's game.
py::array newObs(ObsType t, std::optional<py::ssize_t> lead) {
  // Kept for the life of the process (released, so that nothing is freed after the interpreter).
  static PyObject* const bytes = py::dtype::of<std::uint8_t>().release().ptr();
  static PyObject* const floats = py::dtype::of<float>().release().ptr();
  // Room for the largest case: the lead axis plus the three of an RGB picture. An observation with
  // more axes would need a longer array here.
  Py_intptr_t shape[4];
  int ndim = 0;
  // With lead 8 and "rgb" the shape becomes {8, height, width, 3} and ndim 4; without a lead it is
  // the plain observation's shape.
  if (lead) shape[ndim++] = *lead;
  for (py::ssize_t d : obsShape(t)) shape[ndim++] = d;
  auto& api = py::detail::npy_api::get();
  PyObject* descr = t == ObsType::State ? floats : bytes;
  Py_INCREF(descr);  // the call takes the reference
  // Null strides and data make numpy allocate a C-ordered block itself and leave it unfilled, so
  // the caller has to write the whole array before Python sees it.
  PyObject* a = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, ndim, shape, nullptr, nullptr,
                                          0, nullptr);
  if (a == nullptr) throw py::error_already_set();
  // The call returned a new reference; stealing it hands that one over without a second count,
  // which would leak the array.
  return py::reinterpret_steal<py::array>(a);
}

// A new array of k numbers of type T, made as newObs makes its arrays: a step makes a dozen.
template <typename T>
py::array_t<T> newArray(py::ssize_t k) {
  static PyObject* const descr = py::dtype::of<T>().release().ptr();
  Py_INCREF(descr);  // the call takes the reference
  Py_intptr_t shape[1] = {k};
  auto& api = py::detail::npy_api::get();
  PyObject* a =
      api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 1, shape, nullptr, nullptr, 0, nullptr);
  if (a == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::array_t<T>>(a);
}

// The first item of an array made by newArray.
template <typename T>
T* itemsOf(py::array_t<T>& a) {
  return reinterpret_cast<T*>(py::detail::array_proxy(a.ptr())->data);
}

// A new array of k bools, item j pick(j): a mask of info.
template <typename Pick>
py::array_t<bool> boolArray(int k, Pick&& pick) {
  auto m = newArray<bool>(k);
  bool* to = itemsOf(m);
  for (int j = 0; j < k; ++j) to[j] = pick(j);
  return m;
}

// A new array of k objects, every one None, as numpy.full(k, None) makes it.
py::array newObjects(py::ssize_t k) {
  auto& api = py::detail::npy_api::get();
  Py_intptr_t shape[1] = {k};
  PyObject* a = api.PyArray_NewFromDescr_(
      api.PyArray_Type_, api.PyArray_DescrFromType_(py::detail::npy_api::NPY_OBJECT_), 1, shape,
      nullptr, nullptr, 0, nullptr);
  if (a == nullptr) throw py::error_already_set();
  auto** item = reinterpret_cast<PyObject**>(py::detail::array_proxy(a)->data);
  for (py::ssize_t j = 0; j < k; ++j) {
    Py_XDECREF(item[j]);
    Py_INCREF(Py_None);
    item[j] = Py_None;
  }
  return py::reinterpret_steal<py::array>(a);
}

// A read-only array over memory that `owner` keeps alive.
py::array viewOf(ObsType t, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                 const void* data, const py::object& owner) {
  // Giving pybind11 a base object makes it wrap the memory instead of copying it, and the array
  // holds a reference to `owner` for as long as it lives.
  py::array a(obsDtype(t), std::move(shape), std::move(strides), data, owner);
  // Clears numpy's writeable flag directly, so that Python code writing into the view gets an
  // error instead of changing the game's own memory.
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// The type of a value as a message names it ("float", "numpy.ndarray of float64, shape (1,)").
std::string kindOf(const py::handle& v) {
  const py::handle type = py::type::handle_of(v);
  const std::string name = py::str(type.attr("__name__"));
  const std::string module = py::str(type.attr("__module__"));
  std::string out = module == "builtins" ? name : module.substr(0, module.find('.')) + "." + name;
  if (!py::hasattr(v, "shape") || !py::hasattr(v, "dtype")) return out;
  const std::string dtype = py::str(v.attr("dtype"));
  if (dtype != name && dtype + "_" != name) out += " of " + dtype;  // not numpy.bool_ of bool
  // The shape as a tuple shows it, whatever kind of sequence the array gives.
  const py::tuple shape(v.attr("shape"));
  if (shape.empty()) return out;
  out += ", shape (";
  for (std::size_t k = 0; k < shape.size(); ++k) {
    out += (k > 0 ? ", " : "") + std::string(py::str(shape[k]));
  }
  return out + (shape.size() == 1 ? ",)" : ")");
}

// An int, or what Python takes as one (operator.index: numpy's integer scalars, a torch tensor
// of one integer), or an array of one integer of shape () or (1,), as a policy gives it. A bool
// is refused although it is an int (True is no action); so are floats, whatever their value,
// and arrays of floats, of bools or of more elements.
py::int_ integerOf(const py::handle& v, const char* what) {
  if (PyLong_CheckExact(v.ptr())) return py::reinterpret_borrow<py::int_>(v);  // the usual case
  auto refused = [&] {
    return py::type_error(std::string(what) + " must be an int, not " + kindOf(v));
  };
  if (PyBool_Check(v.ptr())) throw refused();
  if (PyLong_Check(v.ptr())) return py::reinterpret_borrow<py::int_>(v);
  // numpy's integer scalars (what its spaces sample), straight to their value. Kept for the life
  // of the process (released, so that nothing is freed after the interpreter).
  static PyObject* const numpyInteger =
      py::object(py::module_::import("numpy").attr("integer")).release().ptr();
  if (PyObject_IsInstance(v.ptr(), numpyInteger) == 1) {
    PyObject* index = PyNumber_Index(v.ptr());
    if (index == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(index);
  }
  if (py::hasattr(v, "shape") && py::hasattr(v, "dtype")) {
    // An array, numpy's or another library's: one element, and integers.
    const py::tuple shape(v.attr("shape"));
    if (shape.size() > 1 || (shape.size() == 1 && shape[0].cast<py::ssize_t>() != 1)) {
      throw refused();
    }
    const py::object dtype = v.attr("dtype");
    if (py::isinstance<py::dtype>(dtype)) {
      const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
      if (kind != 'i' && kind != 'u') throw refused();
      return py::int_(v.attr("item")());
    }
    const std::string name = py::str(dtype);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "bool") == 0) throw refused();
  }
  PyObject* index = PyNumber_Index(v.ptr());
  if (index == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw refused();
  }
  return py::reinterpret_steal<py::int_>(index);
}

// None means that no seed was given and stays empty, which differs from seed 0. Otherwise the
// whole unsigned 64-bit range is allowed.
std::optional<std::uint64_t> seedOf(const py::handle& seed) {
  if (seed.is_none()) return std::nullopt;
  const py::int_ v = integerOf(seed, "seed");
  const unsigned long long u = PyLong_AsUnsignedLongLong(v.ptr());
  // The result alone cannot show a failure: on error the call returns all bits set, which is also
  // the valid seed 2**64 - 1. So the pending Python error is what decides, and it is cleared
  // before the ValueError replaces it.
  if (PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::value_error("seed must be a whole number from 0 to 2**64 - 1");
  }
  return static_cast<std::uint64_t>(u);
}

std::optional<int> gameSeedOf(const py::handle& seed) {
  if (seed.is_none()) return std::nullopt;
  const py::int_ v = integerOf(seed, "game_seed");
  const long long g = PyLong_AsLongLong(v.ptr());
  // A number too large for long long comes back as -1 with an error pending. Clearing the error
  // lets the range check refuse it: 2**70 turns into -1, and the message still prints 2**70
  // because it is made from v.
  if (PyErr_Occurred() != nullptr) PyErr_Clear();
  if (g < 0 || g > 65535) {
    throw py::value_error("game_seed " + std::string(py::repr(v)) + " is not one of 0 to 65535");
  }
  return static_cast<int>(g);
}

// Checks one action before the game is touched, so a wrong one raises and leaves the episode as it
// was. actionsOf() is the counterpart for a batch.
int actionOf(const py::handle& action) {
  const py::int_ v = integerOf(action, "an action");
  const long long a = PyLong_AsLongLong(v.ptr());
  if (PyErr_Occurred() != nullptr) PyErr_Clear();  // too large either way: -1, refused below
  if (a < 0 || a >= kActionCount) {
    throw py::value_error("action " + std::string(py::repr(v)) + " is not one of 0 to 5");
  }
  return static_cast<int>(a);
}

// A batch's actions: an array (or list) of n integers, each 0..5, checked before narrowing.
std::vector<int> actionsOf(const py::handle& in, py::ssize_t n, const char* what) {
  std::vector<int> out(static_cast<std::size_t>(n));
  auto take = [&](auto v, py::ssize_t i) {
    if (std::cmp_less(v, 0) || std::cmp_greater_equal(v, kActionCount)) {
      throw py::value_error(std::string(what) + ": " + std::to_string(v) + " of game " +
                            std::to_string(i) + " is not one of 0 to 5");
    }
    out[static_cast<std::size_t>(i)] = static_cast<int>(v);
  };
  // A list or tuple: each of its items taken as Env takes an action (no bool, no float).
  if (PyList_Check(in.ptr()) || PyTuple_Check(in.ptr())) {
    const auto items = py::reinterpret_borrow<py::sequence>(in);
    if (static_cast<py::ssize_t>(items.size()) != n) {
      throw py::value_error(std::string(what) + " must be " + std::to_string(n) +
                            " integers, one for each game, not " + std::to_string(items.size()));
    }
    for (py::ssize_t i = 0; i < n; ++i) {
      const std::string which = "the action of game " + std::to_string(i);
      const py::int_ v = integerOf(items[i], which.c_str());
      const long long a = PyLong_AsLongLong(v.ptr());
      if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        throw py::value_error(std::string(what) + ": " + std::string(py::repr(v)) + " of game " +
                              std::to_string(i) + " is not one of 0 to 5");
      }
      take(a, i);
    }
    return out;
  }
  // An array of integers as it is (the usual case), anything else through numpy.asarray.
  py::array a;
  if (py::isinstance<py::array>(in)) {
    a = py::reinterpret_borrow<py::array>(in);
  } else {
    static PyObject* const asarray =
        py::object(py::module_::import("numpy").attr("asarray")).release().ptr();
    PyObject* made = PyObject_CallOneArg(asarray, in.ptr());
    if (made == nullptr) throw py::error_already_set();
    a = py::reinterpret_steal<py::array>(made);
  }
  const char kind = a.dtype().kind();
  if (kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(what) + " must be integers, not " +
                         std::string(py::str(a.dtype())));
  }
  if (a.ndim() != 1 || a.shape(0) != n) {
    throw py::value_error(std::string(what) + " must be " + std::to_string(n) +
                          " integers, one for each game, not of shape " +
                          std::string(py::str(py::tuple(py::cast(
                              std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()))))));
  }
  if (kind == 'i' && a.itemsize() == 8 && (a.flags() & py::array::c_style) != 0) {
    const auto* v = static_cast<const std::int64_t*>(a.data());
    for (py::ssize_t i = 0; i < n; ++i) take(v[i], i);
  } else if (kind == 'u') {
    auto u = py::array_t<std::uint64_t, py::array::forcecast>::ensure(a);
    for (py::ssize_t i = 0; i < n; ++i) take(u.at(i), i);
  } else {
    auto s = py::array_t<std::int64_t, py::array::forcecast>::ensure(a);
    for (py::ssize_t i = 0; i < n; ++i) take(s.at(i), i);
  }
  return out;
}

// The keys and names of the events' dicts, made once for the life of the process.
struct EventKeys {
  PyObject* event = PyUnicode_InternFromString("event");
  PyObject* t = PyUnicode_InternFromString("t");
  PyObject* game = PyUnicode_InternFromString("game");
  PyObject* seed = PyUnicode_InternFromString("seed");
  PyObject* slot = PyUnicode_InternFromString("slot");
  PyObject* parent = PyUnicode_InternFromString("parent");
  PyObject* targets = PyUnicode_InternFromString("targets");
  PyObject* score = PyUnicode_InternFromString("score");
  PyObject* city = PyUnicode_InternFromString("city");
  PyObject* result = PyUnicode_InternFromString("result");
  PyObject* victory = PyUnicode_InternFromString("victory");
  PyObject* defeat = PyUnicode_InternFromString("defeat");
  std::array<PyObject*, 7> names{};
  EventKeys() {
    for (std::size_t k = 0; k < names.size(); ++k) {
      names[k] = PyUnicode_InternFromString(eventName(static_cast<Event::Kind>(k)));
    }
  }
};

// An event as a dict, made straight through Python's calls: a step of a batch makes several.
py::dict eventDict(const Event& e) {
  static const EventKeys keys;
  PyObject* made = PyDict_New();
  if (made == nullptr) throw py::error_already_set();
  py::dict d = py::reinterpret_steal<py::dict>(made);
  // value: a new reference (null: the call that made it failed).
  auto set = [&d](PyObject* key, PyObject* value) {
    if (value == nullptr) throw py::error_already_set();
    const int failed = PyDict_SetItem(d.ptr(), key, value);
    Py_DECREF(value);
    if (failed != 0) throw py::error_already_set();
  };
  auto shared = [](PyObject* o) {
    Py_INCREF(o);
    return o;
  };
  set(keys.event, shared(keys.names[static_cast<std::size_t>(e.kind)]));
  set(keys.t, PyLong_FromLongLong(e.ms));
  switch (e.kind) {
    case Event::Kind::GameStart:
      set(keys.game, PyLong_FromLong(e.slot));
      set(keys.seed, PyLong_FromLong(e.seed));
      break;
    case Event::Kind::Launch:
      set(keys.slot, PyLong_FromLong(e.slot));
      break;
    case Event::Kind::Split:
      set(keys.parent, PyLong_FromLong(e.slot));
      set(keys.targets,
          py::make_tuple(e.targets[0], e.targets[1], e.targets[2], e.targets[3]).release().ptr());
      break;
    case Event::Kind::AllLaunched:
      break;
    case Event::Kind::Kill:
      set(keys.slot, PyLong_FromLong(e.slot));
      set(keys.score, PyFloat_FromDouble(static_cast<double>(e.score)));
      break;
    case Event::Kind::GroundBurst:
      set(keys.slot, PyLong_FromLong(e.slot));
      set(keys.city, PyLong_FromLong(e.city));
      break;
    case Event::Kind::Outcome:
      set(keys.result, shared(e.victory ? keys.victory : keys.defeat));
      set(keys.score, PyFloat_FromDouble(static_cast<double>(e.score)));
      break;
  }
  return d;
}

py::list eventList(const std::vector<Event>& events) {
  py::list out(0);
  for (const Event& e : events) out.append(eventDict(e));
  return out;
}

py::str clockText(const TimeOfDay& c) {
  return py::str("{:02d}:{:02d}:{:02d}.{:02d}").format(c.hours, c.minutes, c.seconds, c.hundredths);
}

// The closing statistics of a single game's episode, put by infoOf() under "stats". A batch builds
// the same four as arrays in infoArrays().
py::dict statsOf(std::int64_t frames, Real score, int cities, bool victory) {
  return py::dict("score"_a = static_cast<double>(score), "cities"_a = cities,
                  "victory"_a = victory, "frames"_a = frames);
}

// The keys of a step's info, made once for the life of the process.
struct InfoKeys {
  // Interned strings have their hash kept and are compared by identity first, which makes filling
  // the dict on each step cheap. The references are held and not given back.
  PyObject* frame = PyUnicode_InternFromString("frame");
  PyObject* score = PyUnicode_InternFromString("score");
  PyObject* cities = PyUnicode_InternFromString("cities");
  PyObject* t = PyUnicode_InternFromString("t");
  PyObject* events = PyUnicode_InternFromString("events");
};

// The info dict returned by Env's reset and step. "stats" is there only once the episode is over,
// so Python code can test for the key.
py::dict infoOf(const Environment& env) {
  static const InfoKeys keys;
  py::list events(0);
  for (const Event& e : env.events()) events.append(eventDict(e));
  py::dict info;
  auto set = [&info](PyObject* key, const py::object& value) {
    // PyDict_SetItem takes its own references to key and value, so the shared keys stay owned by
    // InfoKeys and the temporaries passed in may go.
    if (PyDict_SetItem(info.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
  };
  set(keys.frame, py::int_(env.frame()));
  set(keys.score, py::float_(static_cast<double>(env.score())));
  set(keys.cities, py::int_(env.citiesStanding()));
  set(keys.t, py::int_(env.ms()));
  set(keys.events, std::move(events));
  if (env.over()) {
    info["stats"] = statsOf(env.frame(), env.score(), env.citiesStanding(), env.victory());
  }
  return info;
}

// Draws the RGB picture whatever obs_type the Env was made with, into a new array of the caller's
// own.
py::array rgbOf(const Environment& env) {
  py::array out = newObs(ObsType::Rgb, std::nullopt);
  writeObs(env, ObsType::Rgb, static_cast<std::uint8_t*>(out.mutable_data()));
  return out;
}

// One row of the record array that stateOf() returns; the member names become the field names in
// numpy once the module registers the struct. Renaming one changes what Python code has to ask
// for.
struct MissileRow {
  float state, target_city, x, y, dx, origin_x, origin_y;
};
// The same for a city: a record of two 16-bit integers.
struct CityRow {
  std::int16_t alive, x;
};

// Copies the game's record into new arrays and Python numbers, so the result stays as it was when
// the game moves on. There is a row for all 16 missile slots and all 6 cities, in use or not, so a
// row's index is the slot's number.
py::dict stateOf(const Environment& env) {
  const GameState& s = env.state();
  py::array_t<MissileRow> missiles(16);
  auto* m = missiles.mutable_data();
  for (std::size_t i = 0; i < 16; ++i) {
    const EnemyMissile& e = s.missiles[i];
    // Positional again: the values follow the order of MissileRow's members, all of them floats,
    // so the compiler would not notice a swap.
    m[i] = {e.state, e.targetCity, e.x, e.y, e.dx, e.originX, e.originY};
  }
  py::array_t<CityRow> cities(6);
  auto* c = cities.mutable_data();
  for (std::size_t i = 0; i < 6; ++i) c[i] = {s.cities[i].alive, s.cities[i].x};
  return py::dict("aim"_a = py::make_tuple(s.aimX, s.aimY),
                  "sights"_a = py::make_tuple(s.sightsX, s.sightsY),
                  "launch_requested"_a = s.launchRequested != 0,
                  "burst"_a = py::dict("active"_a = s.burstActive != 0, "x"_a = s.burstX,
                                       "y"_a = s.burstY, "radius"_a = s.burstRadius),
                  "missiles"_a = missiles, "cities"_a = cities, "score"_a = s.score,
                  "handicap"_a = s.handicap, "warhead"_a = s.warheadSize,
                  "pace_counter"_a = s.paceCounter, "launches_left"_a = s.launchesLeft,
                  "mirv_state"_a = s.mirvState, "mirv_parent"_a = s.mirvParent);
}

// Runs the environment's work and turns its errors into Python's.
template <typename F>
auto translated(F&& f) {
  try {
    return f();
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  } catch (const OutOfMemory& e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
    throw py::error_already_set();
  } catch (const std::logic_error& e) {
    throw std::runtime_error(e.what());
  }
}

// As translated(), with the interpreter free.
template <typename F>
auto released(F&& f) {
  return translated([&] {
    py::gil_scoped_release free;
    return f();
  });
}

// As released(), for a batch's work: a wait cut short by Ctrl-C raises what the signal's
// handler raised (KeyboardInterrupt, as a rule).
template <typename F>
auto batchWork(F&& f) {
  try {
    return released(std::forward<F>(f));
  } catch (const Environment::Interrupted&) {
    // The signal check made while waiting leaves its exception pending in this thread, and that
    // one is raised unchanged. Without one pending, the interruption still has to be reported,
    // hence the RuntimeError.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw std::runtime_error("the games were interrupted in the middle of their steps");
  }
}

// Steps run without the interpreter lock: another Python thread must not reach the same
// environment meanwhile.
class Busy {
 public:
  explicit Busy(std::atomic<bool>& flag) : flag_(flag) {
    // The exchange tests and sets in one step, so two threads cannot both find the flag free. It
    // refuses instead of waiting, which would hold the interpreter lock that the other thread
    // needs to finish. When it throws, the destructor does not run, and the flag stays set for its
    // real holder. A signal handler that calls back into the same environment in mid-step is
    // refused too.
    if (flag_.exchange(true)) {
      throw std::runtime_error("the environment is in use by another thread");
    }
  }
  ~Busy() { flag_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// The range of game seeds of a config, as a Python range (None: the clock's seconds).
py::object seedRangeOf(const Config& c) {
  if (c.gameSeedCount == 0) return py::none();
  return py::module_::import("builtins")
      .attr("range")(c.gameSeedFirst, c.gameSeedFirst + c.gameSeedCount);
}

class PyEnv {
 public:
  PyEnv(int handicap, int warhead, int frameSkip, double sticky, std::int64_t maxFrames,
        const std::optional<std::string>& font, const std::string& obsType, bool copy,
        double cityPenalty, const SeedRange& gameSeeds)
      : font_(fontName(font)),
        env_(configOf(handicap, warhead, frameSkip, sticky, maxFrames, cityPenalty, gameSeeds),
             fontAt(font_)),
        obs_(obsTypeOf(obsType)),
        obsName_(obsType),
        copy_(copy),
        buffer_(obsBytes(obs_)) {}

  Environment& env() { return env_; }
  const Environment& env() const { return env_; }
  // Lent to Busy by the bindings. observation() does not take it and counts on its callers holding
  // it already.
  std::atomic<bool>& busy() { return busy_; }

  // The current observation: the caller's own copy, or (copy=False) a view that changes with
  // the game.
  py::array observation(const py::object& self) {
    if (copy_) {
      py::array out = newObs(obs_, std::nullopt);
      writeObs(env_, obs_, static_cast<std::uint8_t*>(out.mutable_data()));
      return out;
    }
    // For "screen" the view lies straight over the game's own pixels and nothing is written. The
    // other kinds have to be worked out into buffer_ first, so a view of them changes when
    // observation() next runs.
    const void* data = env_.pixels();
    if (obs_ != ObsType::Screen) {
      writeObs(env_, obs_, buffer_.data());
      data = buffer_.data();
    }
    const auto shape = obsShape(obs_);
    return viewOf(obs_, shape, cStrides(shape, obsDtype(obs_).itemsize()), data, self);
  }

  // From now on every observation is the caller's own copy (a wrapper keeps them).
  void startCopying() { copy_ = true; }

  py::dict settings() const {
    const Config& c = env_.config();
    return py::dict("handicap"_a = c.handicap, "warhead"_a = c.warhead,
                    "frame_skip"_a = c.frameSkip, "sticky_actions"_a = c.sticky,
                    "max_frames"_a = c.maxFrames, "font"_a = font_, "obs_type"_a = obsName_,
                    "copy"_a = copy_, "city_penalty"_a = c.cityPenalty,
                    "game_seeds"_a = seedRangeOf(c));
  }

 private:
  std::optional<std::string> font_;  // none: the default font
  Environment env_;
  // Must stay declared before buffer_: members are initialised in the order of declaration, and
  // the buffer's size is computed from this.
  ObsType obs_;
  std::string obsName_;
  bool copy_;
  std::vector<std::uint8_t> buffer_;  // the state or picture a view shows
  std::atomic<bool> busy_{false};
};

// A plain function, as is the one below, so that guarded() can take it as a template argument in
// the way it takes rgbOf and stateOf.
std::string scriptOf(const Environment& env) {
  return env.script();
}
std::string eventLogOf(const Environment& env) {
  return env.eventLog();
}

// A method that reads the environment, while no other thread steps it.
template <auto Read>
auto guarded() {
  return [](PyEnv& self) {
    Busy busy(self.busy());
    try {
      return Read(self.env());
    } catch (const std::logic_error& e) {
      // Left alone, pybind11 would turn some kinds of std::logic_error into other Python types,
      // std::out_of_range into IndexError for one. Rethrowing makes them all RuntimeError.
      throw std::runtime_error(e.what());
    }
  };
}

Autoreset autoresetOf(const std::string& name) {
  if (name == "next_step") return Autoreset::NextStep;
  if (name == "same_step") return Autoreset::SameStep;
  if (name == "disabled") return Autoreset::Disabled;
  throw py::value_error("autoreset_mode '" + name +
                        "' is not 'next_step', 'same_step' or 'disabled'");
}

class PyVectorEnv {
 public:
  PyVectorEnv(int n, std::optional<int> threads, int handicap, int warhead, int frameSkip,
              double sticky, std::int64_t maxFrames, const std::optional<std::string>& font,
              const std::string& obsType, bool copy, double cityPenalty,
              const std::string& autoreset, const SeedRange& gameSeeds)
      : obs_(obsTypeOf(obsType)), copy_(copy), autoreset_(autoresetOf(autoreset)) {
    if (n < 1) throw py::value_error("num_envs must be 1 or more games");
    const int t = threads ? *threads : std::min(n, Batch::machineThreads());
    const Config config =
        configOf(handicap, warhead, frameSkip, sticky, maxFrames, cityPenalty, gameSeeds);
    auto f = fontAt(fontName(font));
    released([&] {
      // Screens read where they lie: the games keep their places (no spares). Nor do they
      // where only the caller resets them: a spare would be started for nothing.
      batch_.emplace(n, t, config, f, obs_, autoreset_,
                     (obs_ == ObsType::Screen && !copy_) || autoreset_ == Autoreset::Disabled);
      return 0;
    });
    // Ctrl-C while long steps run: heard by the waiting caller.
    batch_->whileWaiting([] {
      py::gil_scoped_acquire hold;
      return PyErr_CheckSignals() != 0;
    });
  }

  py::tuple reset(const py::object& self, const py::object& seeds, const py::object& gameSeeds,
                  const py::object& idsIn) {
    Batch& b = batch();
    std::vector<int> ids;
    if (!idsIn.is_none()) {
      for (const auto& v : idsIn) ids.push_back(static_cast<int>(integerOf(v, "a game's id")));
    }
    const std::size_t count = ids.empty() ? static_cast<std::size_t>(b.size()) : ids.size();
    std::vector<std::optional<std::uint64_t>> s(count);
    std::vector<std::optional<int>> g(count);
    auto listOf = [&](const py::object& v, const char* what) {
      py::list l(v);
      if (l.size() != count) {
        throw py::value_error(std::string(what) + " must list " + std::to_string(count) +
                              " values, one for each game reset");
      }
      return l;
    };
    if (!seeds.is_none()) {
      const py::list l = listOf(seeds, "seeds");
      for (std::size_t k = 0; k < count; ++k) s[k] = seedOf(l[k]);
    }
    if (!gameSeeds.is_none()) {
      const py::list l = listOf(gameSeeds, "game seeds");
      for (std::size_t k = 0; k < count; ++k) g[k] = gameSeedOf(l[k]);
    }
    Busy busy(busy_);
    batchWork([&] {
      b.reset(ids, s, g);
      return 0;
    });
    // Every game's observation, those not reset as they stand, and the info of those reset (as
    // Gymnasium's reset_mask has it).
    std::vector<char> has(static_cast<std::size_t>(b.size()), ids.empty() ? 1 : 0);
    for (int i : ids) has[static_cast<std::size_t>(i)] = 1;
    return py::make_tuple(allObs(self), infoArrays(nullptr, b.size(), &has));
  }

  py::tuple step(const py::object& self, const py::handle& actionsIn) {
    Batch& b = batch();
    const std::vector<int> actions = actionsOf(actionsIn, b.size(), "actions");
    Busy busy(busy_);
    for (int i = 0; i < b.size(); ++i) checkNotOver(i);
    const int k = b.size();
    py::array out;
    std::uint8_t* to = nullptr;
    if (copy_) {
      out = newObs(obs_, k);
      to = static_cast<std::uint8_t*>(out.mutable_data());
    }
    // The threads write the numbers straight into the arrays returned.
    auto rewards = newArray<double>(k);
    auto terminated = newArray<bool>(k), truncated = newArray<bool>(k);
    auto frame = newArray<std::int64_t>(k), t = newArray<std::int64_t>(k),
         cities = newArray<std::int64_t>(k);
    auto score = newArray<double>(k);
    const StepOutputs outputs{itemsOf(rewards), itemsOf(terminated), itemsOf(truncated),
                              itemsOf(frame),   itemsOf(score),      itemsOf(cities),
                              itemsOf(t)};
    translated([&] {
      b.beginStep(actions.data(), to, outputs);
      return 0;
    });
    // While they play, the rest of what is returned is made: a list of events for every game
    // (most of them stay empty) and the mask of the games that have an info (all of them).
    py::array events, all;
    try {
      events = newObjects(k);
      auto** item = reinterpret_cast<PyObject**>(py::detail::array_proxy(events.ptr())->data);
      for (int j = 0; j < k; ++j) {
        PyObject* empty = PyList_New(0);
        if (empty == nullptr) throw py::error_already_set();
        Py_DECREF(item[j]);
        item[j] = empty;
      }
      auto mask = newArray<bool>(k);
      std::fill_n(itemsOf(mask), k, true);
      all = std::move(mask);
    } catch (...) {
      // The threads write into the arrays until the step is over.
      py::gil_scoped_release free;
      try {
        b.finishStep();
      } catch (...) {  // the first failure is the one reported
      }
      throw;
    }
    batchWork([&] {
      b.finishStep();
      return 0;
    });
    if (!copy_) out = allObs(self);
    // Only a game where something happened is read: the others' lists stay empty.
    const std::uint8_t* marks = b.marks();
    bool anyEnded = false, anyStarted = false;
    for (int i = 0; i < k; ++i) {
      const std::uint8_t m = marks[i];
      if (m == 0) continue;
      if ((m & Batch::kEvents) != 0) putItem(events, i, eventList(b.env(i).events()));
      anyEnded = anyEnded || (m & Batch::kEnded) != 0;
      anyStarted = anyStarted || (m & Batch::kStarted) != 0;
    }
    py::dict info = basicInfo(frame, score, cities, t, events, all);
    moreInfo(info, nullptr, k, nullptr, anyStarted, anyEnded);
    return resultTuple(out, rewards, terminated, truncated, info);
  }

  void send(const py::handle& actionsIn, const py::object& idsIn) {
    Batch& b = batch();
    std::vector<int> ids;
    if (idsIn.is_none()) {
      for (int i = 0; i < b.size(); ++i) ids.push_back(i);
    } else {
      ids = actionsOfIds(idsIn);
    }
    const std::vector<int> actions =
        actionsOf(actionsIn, static_cast<py::ssize_t>(ids.size()), "actions");
    Busy busy(busy_);
    for (int i : ids) {
      if (i >= 0 && i < b.size() && b.inFlight() == 0) checkNotOver(i);
    }
    released([&] {
      b.send(ids.data(), actions.data(), static_cast<int>(ids.size()));
      return 0;
    });
  }

  // Collects the results of games sent earlier, the whole batch's number unless batch_size says
  // otherwise. The rows come in the order the batch hands out the ids, and "env_id" in the info
  // tells which game each row is.
  py::tuple recv(std::optional<int> batchSize) {
    Batch& b = batch();
    const int want = batchSize ? *batchSize : b.size();
    if (want < 1 || want > b.size()) {
      throw py::value_error("batch_size must be 1 to " + std::to_string(b.size()));
    }
    // Refused at once, since with nothing sent there is no result to wait for.
    if (b.inFlight() == 0) throw std::runtime_error("recv() with no game sent: send() first");
    Busy busy(busy_);
    std::vector<int> ids(static_cast<std::size_t>(want));
    const int got = batchWork([&] { return b.recv(ids.data(), want, want); });
    // The vector was sized for the number wanted; it is cut to the number received, so that
    // observations, rewards and info all have `got` rows.
    ids.resize(static_cast<std::size_t>(got));
    return results(someObs(ids), ids.data(), got);
  }

  // The picture of every game as the player sees it (copies).
  py::tuple rgb() {
    Batch& b = batch();
    Busy busy(busy_);
    if (b.inFlight() > 0) throw std::runtime_error("receive the games sent before render()");
    py::tuple out(b.size());
    for (int i = 0; i < b.size(); ++i) {
      try {
        out[static_cast<std::size_t>(i)] = rgbOf(b.env(i));
      } catch (const std::logic_error& e) {
        throw std::runtime_error(e.what());
      }
    }
    return out;
  }

  py::list state() {
    Batch& b = batch();
    Busy busy(busy_);
    // A game still in flight may be changing its state on a worker thread, so reading it now could
    // mix two moments.
    if (b.inFlight() > 0) throw std::runtime_error("receive the games sent before state()");
    py::list out;
    for (int i = 0; i < b.size(); ++i) {
      try {
        out.append(stateOf(b.env(i)));
      } catch (const std::logic_error& e) {
        throw std::runtime_error(e.what());
      }
    }
    return out;
  }

  void close() {
    // Refuses while another call is at work on the batch, then destroys it with the interpreter
    // free, so other Python threads can run meanwhile. Closing twice does nothing the second time.
    Busy busy(busy_);
    py::gil_scoped_release free;
    batch_.reset();
  }
  bool closed() const { return !batch_.has_value(); }

  int size() { return batch().size(); }
  int threads() { return batch().threads(); }
  // The way to the games for the other methods: after close() it throws a RuntimeError instead of
  // reaching into an empty optional.
  Batch& batch() {
    if (!batch_) throw std::runtime_error("the VectorEnv is closed");
    return *batch_;
  }

 private:
  // Where only the caller resets the games, a game whose episode ended must be reset first.
  void checkNotOver(int i) {
    if (autoreset_ == Autoreset::Disabled && batch().env(i).over()) {
      throw std::runtime_error("game " + std::to_string(i) +
                               "'s episode is over, and autoreset_mode 'disabled' leaves its "
                               "reset to you: reset(options={'reset_mask': ...}) first");
    }
  }

  // Reads the games' ids for send() through numpy, so lists and arrays both work. An empty list
  // becomes a float array in numpy and is therefore refused as not being integers.
  static std::vector<int> actionsOfIds(const py::object& idsIn) {
    std::vector<int> ids;
    py::array a = py::module_::import("numpy").attr("asarray")(idsIn);
    if (a.dtype().kind() != 'i' && a.dtype().kind() != 'u') {
      throw py::type_error("the games' ids must be integers, not " +
                           std::string(py::str(a.dtype())));
    }
    if (a.ndim() != 1) throw py::value_error("the games' ids must be a sequence of ints");
    auto s = py::array_t<std::int64_t, py::array::forcecast>::ensure(a);
    for (py::ssize_t k = 0; k < s.shape(0); ++k) {
      const std::int64_t v = s.at(k);
      // The upper bound is the largest int, so the narrowing below keeps the value. An unsigned id
      // of 2**63 or more comes out of the conversion negative and is caught by the first test.
      if (v < 0 || v > 0x7fffffff) {
        throw py::value_error("game " + std::to_string(v) + " is not one of the batch's");
      }
      ids.push_back(static_cast<int>(v));
    }
    return ids;
  }

  // All games' observations: without copies, a view of them where they are.
  py::array allObs(const py::object& self) {
    Batch& b = batch();
    // Plain auto makes a copy, which is needed: the lead axis is inserted into it below, and
    // through a reference that would change the shape obsShape() keeps for everybody.
    auto shape = obsShape(obs_);
    auto strides = cStrides(shape, obsDtype(obs_).itemsize());
    shape.insert(shape.begin(), b.size());
    if (!copy_) {
      // The distance between two games' observations is the batch's own, which need not equal the
      // size of one observation; numpy steps over whatever lies between.
      strides.insert(strides.begin(), b.obsStride());
      return viewOf(obs_, shape, strides, b.obs(0), self);
    }
    py::array out = newObs(obs_, b.size());
    auto* to = static_cast<std::uint8_t*>(out.mutable_data());
    const std::size_t bytes = obsBytes(obs_);
    for (int i = 0; i < b.size(); ++i)
      std::memcpy(to + bytes * static_cast<std::size_t>(i), b.obs(i), bytes);
    return out;
  }

  // Copies even when copy is false: games in an order such as 5, 2, 7 do not lie at one even
  // distance, so no single stride could describe a view of them.
  py::array someObs(const std::vector<int>& ids) {
    Batch& b = batch();
    py::array out = newObs(obs_, static_cast<py::ssize_t>(ids.size()));
    auto* to = static_cast<std::uint8_t*>(out.mutable_data());
    const std::size_t bytes = obsBytes(obs_);
    for (std::size_t k = 0; k < ids.size(); ++k) std::memcpy(to + bytes * k, b.obs(ids[k]), bytes);
    return out;
  }

  // The results of the games ids[0..k) (ids null: every game, in order).
  py::tuple results(const py::array& obs, const int* ids, int k) {
    Batch& b = batch();
    auto rewards = newArray<double>(k);
    auto terminated = newArray<bool>(k), truncated = newArray<bool>(k);
    double* reward = itemsOf(rewards);
    bool* term = itemsOf(terminated);
    bool* trunc = itemsOf(truncated);
    for (int j = 0; j < k; ++j) {
      const Batch::Brief& r = b.brief(ids ? ids[j] : j);
      reward[j] = r.reward;
      term[j] = r.terminated;
      trunc[j] = r.truncated;
    }
    return resultTuple(obs, rewards, terminated, truncated, infoArrays(ids, k));
  }

  static py::tuple resultTuple(const py::handle& obs, const py::handle& rewards,
                               const py::handle& terminated, const py::handle& truncated,
                               const py::handle& info) {
    PyObject* out = PyTuple_New(5);
    if (out == nullptr) throw py::error_already_set();
    const py::handle items[] = {obs, rewards, terminated, truncated, info};
    for (int j = 0; j < 5; ++j) PyTuple_SET_ITEM(out, j, items[j].inc_ref().ptr());
    return py::reinterpret_steal<py::tuple>(out);
  }

  // Puts a new reference in place j of an array of objects (of None, as made).
  static void putItem(py::array& a, int j, py::object v) {
    auto** item = reinterpret_cast<PyObject**>(py::detail::array_proxy(a.ptr())->data) + j;
    Py_XDECREF(*item);
    *item = v.release().ptr();
  }

  // The keys of the batch's info, made once for the life of the process.
  struct BatchKeys {
    PyObject* frame = PyUnicode_InternFromString("frame");
    PyObject* frameMask = PyUnicode_InternFromString("_frame");
    PyObject* score = PyUnicode_InternFromString("score");
    PyObject* scoreMask = PyUnicode_InternFromString("_score");
    PyObject* cities = PyUnicode_InternFromString("cities");
    PyObject* citiesMask = PyUnicode_InternFromString("_cities");
    PyObject* t = PyUnicode_InternFromString("t");
    PyObject* tMask = PyUnicode_InternFromString("_t");
    PyObject* events = PyUnicode_InternFromString("events");
    PyObject* eventsMask = PyUnicode_InternFromString("_events");
  };

  // Info as Gymnasium's vector environments give it: a dict of arrays, each with its mask
  // `_key` of the games that have it. The keys and types are those of Env's info batched as
  // gymnasium.vector.SyncVectorEnv batches them: numbers as int64, float64 and bool, the events
  // and the clock as arrays of objects. has: the games that have an info (null: all of them);
  // a game that began an episode in this call also has the clock of its run.
  py::dict infoArrays(const int* ids, int k, const std::vector<char>* has = nullptr) {
    Batch& b = batch();
    auto put = putItem;
    auto maskOf = [k](auto&& pick) { return boolArray(k, pick); };
    auto game = [ids](int j) { return ids ? ids[j] : j; };
    auto present = [has](int j) { return has == nullptr || (*has)[static_cast<std::size_t>(j)]; };
    auto frame = newArray<std::int64_t>(k), t = newArray<std::int64_t>(k),
         cities = newArray<std::int64_t>(k);
    auto score = newArray<double>(k);
    std::int64_t* frames = itemsOf(frame);
    std::int64_t* times = itemsOf(t);
    std::int64_t* standing = itemsOf(cities);
    double* scores = itemsOf(score);
    py::array events = newObjects(k);
    bool anyEnded = false, anyStarted = false;
    for (int j = 0; j < k; ++j) {
      const int i = game(j);
      const Batch::Brief& r = b.brief(i);
      const bool in = present(j);
      frames[j] = in ? r.frame : 0;
      scores[j] = in ? r.score : 0;
      standing[j] = in ? r.cities : 0;
      times[j] = in ? r.ms : 0;
      // Only a game where something happened is read: the others' lists are empty.
      if (in) {
        if (r.events) {
          put(events, j, eventList(b.env(i).events()));
        } else {
          PyObject* empty = PyList_New(0);
          if (empty == nullptr) throw py::error_already_set();
          put(events, j, py::reinterpret_steal<py::object>(empty));
        }
      }
      anyEnded = anyEnded || (in && r.ended);
      anyStarted = anyStarted || (in && r.started);
    }
    py::dict info = basicInfo(frame, score, cities, t, events, maskOf(present));
    moreInfo(info, ids, k, has, anyStarted, anyEnded);
    return info;
  }

  // The keys every step's info has, with their masks (all the same: the games that have one).
  static py::dict basicInfo(const py::handle& frame, const py::handle& score,
                            const py::handle& cities, const py::handle& t, const py::handle& events,
                            const py::handle& all) {
    static const BatchKeys keys;
    py::dict info;
    auto set = [&info](PyObject* key, const py::handle& value) {
      if (PyDict_SetItem(info.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
    };
    set(keys.frame, frame);
    set(keys.frameMask, all);
    set(keys.score, score);
    set(keys.scoreMask, all);
    set(keys.cities, cities);
    set(keys.citiesMask, all);
    set(keys.t, t);
    set(keys.tMask, all);
    set(keys.events, events);
    set(keys.eventsMask, all);
    return info;
  }

  // The keys of the games that began or ended an episode, and the ids of those received.
  void moreInfo(py::dict& info, const int* ids, int k, const std::vector<char>* has,
                bool anyStarted, bool anyEnded) {
    Batch& b = batch();
    auto put = putItem;
    auto maskOf = [k](auto&& pick) { return boolArray(k, pick); };
    auto game = [ids](int j) { return ids ? ids[j] : j; };
    auto present = [has](int j) { return has == nullptr || (*has)[static_cast<std::size_t>(j)]; };
    if (anyStarted) {
      py::array clock = newObjects(k);
      for (int j = 0; j < k; ++j) {
        const int i = game(j);
        if (present(j) && b.brief(i).started) put(clock, j, clockText(b.env(i).clock()));
      }
      info["clock"] = clock;
      info["_clock"] = maskOf([&](int j) { return present(j) && b.brief(game(j)).started; });
    }
    if (ids != nullptr) {
      auto id = newArray<std::int32_t>(k);
      std::copy(ids, ids + k, itemsOf(id));
      info["env_id"] = id;
    }
    if (!anyEnded) return;
    // The episodes that ended: their statistics, and in same-step mode the last frame and info.
    const auto mask = maskOf([&](int j) { return b.ended(game(j)); });
    auto sScore = newArray<double>(k);
    auto sCities = newArray<std::int64_t>(k), sFrames = newArray<std::int64_t>(k),
         fMs = newArray<std::int64_t>(k);
    auto sVictory = newArray<bool>(k);
    py::array finalObs = newObjects(k);
    py::array finalEvents = newObjects(k);
    for (int j = 0; j < k; ++j) {
      const int i = game(j);
      const Final& f = b.final(i);
      const bool ended = b.ended(i);
      itemsOf(sScore)[j] = ended ? f.score : 0;
      itemsOf(sCities)[j] = ended ? f.cities : 0;
      itemsOf(sVictory)[j] = ended && f.victory;
      itemsOf(sFrames)[j] = ended ? f.frame : 0;
      itemsOf(fMs)[j] = ended ? f.ms : 0;
      if (ended && autoreset_ == Autoreset::SameStep) {
        py::array o = newObs(obs_, std::nullopt);
        std::memcpy(o.mutable_data(), b.finalObs(i), obsBytes(obs_));
        put(finalObs, j, std::move(o));
        put(finalEvents, j, eventList(f.events));
      }
    }
    py::dict stats("score"_a = sScore, "_score"_a = mask, "cities"_a = sCities, "_cities"_a = mask,
                   "victory"_a = sVictory, "_victory"_a = mask, "frames"_a = sFrames,
                   "_frames"_a = mask);
    if (autoreset_ != Autoreset::SameStep) {
      info["stats"] = stats;
      info["_stats"] = mask;
      return;
    }
    // The last step's info of each game that ended, as Env gave it: the same numbers as stats.
    info["final_obs"] = finalObs;
    info["_final_obs"] = mask;
    info["final_info"] = py::dict("frame"_a = sFrames, "_frame"_a = mask, "score"_a = sScore,
                                  "_score"_a = mask, "cities"_a = sCities, "_cities"_a = mask,
                                  "t"_a = fMs, "_t"_a = mask, "events"_a = finalEvents,
                                  "_events"_a = mask, "stats"_a = stats, "_stats"_a = mask);
    info["_final_info"] = mask;
  }

  ObsType obs_;
  bool copy_;
  Autoreset autoreset_;
  // Empty until the constructor has checked its arguments, and again after close(). Being
  // optional, it lets close() end the batch while the Python object lives on.
  std::optional<Batch> batch_;
  std::atomic<bool> busy_{false};
};

}  // namespace
}  // namespace skyward::agent

PYBIND11_MODULE(_core, m) {
  using namespace skyward;
  using namespace skyward::agent;
  m.doc() = "Skyward as an environment for agents: the compiled part";
  PYBIND11_NUMPY_DTYPE(MissileRow, state, target_city, x, y, dx, origin_x, origin_y);
  PYBIND11_NUMPY_DTYPE(CityRow, alive, x);

  py::list names;
  for (const char* n : kActionNames) names.append(n);
  m.attr("ACTIONS") = py::tuple(names);
  m.attr("DEFAULT_FONT") = SKYWARD_DEFAULT_FONT;
  m.attr("__version__") = SKYWARD_VERSION;
  m.attr("STATE_SIZE") = kStateSize;
  m.attr("STATE_BOUND") = kStateBound;
  m.def(
      "_integer",
      [](const py::handle& v, const std::string& what) { return integerOf(v, what.c_str()); },
      "value"_a, "what"_a, "The int that value stands for, as an action or a seed is taken.");
  m.def("_kind", &kindOf, "value"_a, "The type of value as a message names it.");
  m.def(
      "bytes_per_game", [](const std::string& obs) { return Batch::bytesPerGame(obsTypeOf(obs)); },
      "obs_type"_a, "The memory a game of a VectorEnv takes, about, in bytes.");

  py::class_<PyEnv>(m, "Env", py::dynamic_attr(),
                    "One game of Skyward, a frame of the battle per step.")
      .def(py::init<int, int, int, double, std::int64_t, const std::optional<std::string>&,
                    const std::string&, bool, double, const SeedRange&>(),
           "handicap"_a = 3, "warhead"_a = 4, "frame_skip"_a = 1, "sticky_actions"_a = 0.0,
           "max_frames"_a = 100'000, "font"_a = py::none(), "obs_type"_a = "screen",
           "copy"_a = true, "city_penalty"_a = 0.0, "game_seeds"_a = py::none())
      .def(
          "_reset",
          [](py::object self, const py::object& seed, const py::object& gameSeed) {
            auto& owner = self.cast<PyEnv&>();
            auto& e = owner.env();
            const auto s = seedOf(seed);
            const auto g = gameSeedOf(gameSeed);
            Busy busy(owner.busy());
            released([&] {
              e.reset(s, g);
              return 0;
            });
            py::dict info = infoOf(e);
            info["clock"] = clockText(e.clock());
            return py::make_tuple(owner.observation(self), info);
          },
          "seed"_a = py::none(), "game_seed"_a = py::none(),
          "Starts an episode (Env.reset is the call to use): the seed restarts the environment's "
          "generator, the game seed picks the game. Returns (observation, info).")
      .def(
          "step",
          [](py::object self, const py::handle& action) {
            auto& owner = self.cast<PyEnv&>();
            auto& e = owner.env();
            const int a = actionOf(action);
            Busy busy(owner.busy());
            // Ctrl-C is heard between the chunks of a long step.
            auto goOn = [] {
              py::gil_scoped_acquire hold;
              return PyErr_CheckSignals() == 0;
            };
            StepResult r;
            try {
              r = released([&] { return e.step(a, goOn); });
            } catch (const Environment::Interrupted&) {
              throw py::error_already_set();
            }
            return py::make_tuple(owner.observation(self), r.reward, r.terminated, r.truncated,
                                  infoOf(e));
          },
          "action"_a,
          "One step: the action's key (0 no key, 1 up, 2 down, 3 left, 4 right, 5 fire) in each "
          "of frame_skip frames. Returns (observation, reward, terminated, truncated, info); "
          "info holds frame, score, cities, t (virtual milliseconds) and events, and stats "
          "(score, cities, victory, frames) at the end.")
      .def(
          "observation",
          [](py::object self) {
            auto& owner = self.cast<PyEnv&>();
            Busy busy(owner.busy());
            try {
              return owner.observation(self);
            } catch (const std::logic_error& e) {
              throw std::runtime_error(e.what());
            }
          },
          "The observation of the current frame.")
      .def("rgb", guarded<rgbOf>(),
           "The screen as the player sees it: rows x columns x RGB, a copy.")
      .def("state", guarded<stateOf>(),
           "The game's own record: sights, burst, the 16 missile slots, the cities (a copy).")
      .def(
          "state_vector",
          [](PyEnv& self) {
            Busy busy(self.busy());
            py::array out = newObs(ObsType::State, std::nullopt);
            try {
              self.env().stateVector(static_cast<float*>(out.mutable_data()));
            } catch (const std::logic_error& e) {
              throw std::runtime_error(e.what());
            }
            return out;
          },
          "The state vector of the current frame (float32, STATE_SIZE numbers), a copy.")
      .def("script", guarded<scriptOf>(),
           "The keys typed in this episode, as an input script for skyward --headless --input.")
      .def("event_log", guarded<eventLogOf>(),
           "The event log of this episode, as skyward --events writes it.")
      .def(
          "clone_state",
          [](PyEnv& self) {
            Busy busy(self.busy());
            try {
              return py::bytes(self.env().saveState());
            } catch (const std::logic_error& e) {
              throw std::runtime_error(e.what());
            }
          },
          "The whole game as bytes, for restore_state() of this or another Env of the same "
          "game settings.")
      .def(
          "restore_state",
          [](PyEnv& self, const py::bytes& state) {
            std::string bytes = state;
            Busy busy(self.busy());
            released([&] {
              self.env().restoreState(bytes);
              return 0;
            });
          },
          "state"_a, "Puts the game back as clone_state() saw it; the next steps are the same.")
      .def("_start_copying", &PyEnv::startCopying,
           "Gives copies from now on, whatever copy was (for a wrapper that keeps them).")
      .def_property_readonly("settings", &PyEnv::settings,
                             "The settings the environment was made with, as a dict.")
      .def_property_readonly(
          "frame", [](PyEnv& self) { return self.env().frame(); },
          "Frames of battle played in this episode.")
      .def_property_readonly(
          "t", [](PyEnv& self) { return self.env().ms(); },
          "Virtual time of the run, in milliseconds.")
      .def_property_readonly(
          "over", [](PyEnv& self) { return self.env().over(); },
          "Whether the episode has ended (terminated or truncated).");

  py::class_<PyVectorEnv>(m, "VectorEnv", "n games on a pool of threads.")
      .def(py::init<int, std::optional<int>, int, int, int, double, std::int64_t,
                    const std::optional<std::string>&, const std::string&, bool, double,
                    const std::string&, const SeedRange&>(),
           "num_envs"_a, "threads"_a = py::none(), "handicap"_a = 3, "warhead"_a = 4,
           "frame_skip"_a = 1, "sticky_actions"_a = 0.0, "max_frames"_a = 100'000,
           "font"_a = py::none(), "obs_type"_a = "screen", "copy"_a = true, "city_penalty"_a = 0.0,
           "autoreset_mode"_a = "next_step", "game_seeds"_a = py::none())
      .def(
          "reset",
          [](py::object self, const py::object& seeds, const py::object& gameSeeds,
             const py::object& ids) {
            return self.cast<PyVectorEnv&>().reset(self, seeds, gameSeeds, ids);
          },
          "seeds"_a = py::none(), "game_seeds"_a = py::none(), "ids"_a = py::none(),
          "Resets the games ids (all when None), seeds[k] and game_seeds[k] for the k-th of them. "
          "Returns (observations, info).")
      .def(
          "step",
          [](py::object self, const py::handle& actions) {
            return self.cast<PyVectorEnv&>().step(self, actions);
          },
          "actions"_a,
          "One step of every game, actions[i] (0 to 5) for game i. Returns (observations, "
          "rewards, terminated, truncated, info), info a dict of arrays with their masks.")
      .def("send", &PyVectorEnv::send, "actions"_a, "ids"_a = py::none(),
           "Hands the games ids (all when None) their actions; they start at once.")
      .def("recv", &PyVectorEnv::recv, "batch_size"_a = py::none(),
           "Waits for the first batch_size games to finish and returns their results, "
           "info['env_id'] naming them.")
      .def("state", &PyVectorEnv::state, "Env.state() of every game.")
      .def("rgb", &PyVectorEnv::rgb, "The picture of every game (200 x 320 x 3 each), a tuple.")
      .def("close", &PyVectorEnv::close, "Stops the threads and frees the games.")
      .def_property_readonly("closed", &PyVectorEnv::closed)
      .def_property_readonly("num_envs", &PyVectorEnv::size)
      .def_property_readonly("threads", &PyVectorEnv::threads);
}
