// The Python face of the agent back end: Env for one game, VectorEnv for many on a thread pool.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "agent/batch.h"
#include "agent/environment.h"
#include "platform/font.h"
#include "platform/render.h"

namespace py = pybind11;
using namespace py::literals;

namespace skyward::agent {
namespace {

constexpr py::ssize_t kHeight = Display::kHeight, kWidth = Display::kWidth;

std::shared_ptr<const Font> fontAt(const std::string& path) {
  try {
    return std::make_shared<const Font>(loadFont(path));
  } catch (const FontError& e) {
    throw py::value_error(e.what());
  }
}

Config configOf(int handicap, int warhead, int frameSkip, double sticky, std::int64_t maxFrames) {
  Config c{handicap, warhead, frameSkip, sticky, maxFrames};
  try {
    checkConfig(c);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  return c;
}

// An int, or what stands for one (numpy's integers); a bool is refused although it is an int.
py::int_ integerOf(const py::handle& v, const char* what) {
  if (!py::isinstance<py::bool_>(v)) {
    if (py::isinstance<py::int_>(v)) return py::reinterpret_borrow<py::int_>(v);
    if (py::hasattr(v, "__index__")) return py::int_(py::reinterpret_borrow<py::object>(v));
  }
  throw py::type_error(std::string(what) + " must be an int, not " +
                       std::string(py::str(py::type::handle_of(v).attr("__name__"))));
}

std::optional<std::uint64_t> seedOf(const py::object& seed) {
  if (seed.is_none()) return std::nullopt;
  const py::int_ v = integerOf(seed, "seed");
  const unsigned long long u = PyLong_AsUnsignedLongLong(v.ptr());
  if (PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::value_error("seed must be a whole number from 0 to 2**64 - 1");
  }
  return static_cast<std::uint64_t>(u);
}

int actionOf(const py::handle& action) {
  const py::int_ v = integerOf(action, "an action");
  const long long a = PyLong_AsLongLong(v.ptr());
  if (PyErr_Occurred() != nullptr) PyErr_Clear();  // too large either way: -1, refused below
  if (a < 0 || a >= kActionCount) {
    throw py::value_error("action " + std::string(py::repr(v)) + " is not one of 0 to 5");
  }
  return static_cast<int>(a);
}

py::dict eventDict(const Event& e) {
  py::dict d("event"_a = eventName(e.kind), "t"_a = e.ms);
  switch (e.kind) {
    case Event::Kind::GameStart:
      d["game"] = e.slot;
      d["seed"] = e.seed;
      break;
    case Event::Kind::Launch:
      d["slot"] = e.slot;
      break;
    case Event::Kind::Split:
      d["parent"] = e.slot;
      d["targets"] = py::make_tuple(e.targets[0], e.targets[1], e.targets[2], e.targets[3]);
      break;
    case Event::Kind::AllLaunched:
      break;
    case Event::Kind::Kill:
      d["slot"] = e.slot;
      d["score"] = e.score;
      break;
    case Event::Kind::GroundBurst:
      d["slot"] = e.slot;
      d["city"] = e.city;
      break;
    case Event::Kind::Outcome:
      d["result"] = e.victory ? "victory" : "defeat";
      d["score"] = e.score;
      break;
  }
  return d;
}

py::dict infoOf(const Environment& env) {
  py::list events;
  for (const Event& e : env.events()) events.append(eventDict(e));
  return py::dict("frame"_a = env.frame(), "score"_a = env.score(),
                  "cities"_a = env.citiesStanding(), "t"_a = env.ms(), "events"_a = events);
}

py::dict finalInfo(const Final& f) {
  return py::dict("frame"_a = f.frame, "score"_a = f.score, "cities"_a = f.cities,
                  "victory"_a = f.victory, "truncated"_a = f.truncated);
}

// A read-only view of the screen that keeps its owner alive.
py::array screenView(const Environment& env, const py::object& owner) {
  py::array a(py::dtype::of<std::uint8_t>(), {kHeight, kWidth}, {kWidth, py::ssize_t{1}},
              env.pixels(), owner);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

py::array rgbOf(const Environment& env) {
  const Image image = render(env.display(), env.font());
  py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(image.height),
                                 static_cast<py::ssize_t>(image.width), py::ssize_t{3}});
  std::memcpy(out.mutable_data(), image.rgb.data(), image.rgb.size());
  return out;
}

struct MissileRow {
  float state, target_city, x, y, dx, origin_x, origin_y;
};
struct CityRow {
  std::int16_t alive, x;
};

py::dict stateOf(const Environment& env) {
  const GameState& s = env.state();
  py::array_t<MissileRow> missiles(16);
  auto* m = missiles.mutable_data();
  for (std::size_t i = 0; i < 16; ++i) {
    const EnemyMissile& e = s.missiles[i];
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

// Runs the environment's work with the interpreter free, and turns its errors into Python's.
template <typename F>
auto released(F&& f) {
  try {
    py::gil_scoped_release free;
    return f();
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  } catch (const std::logic_error& e) {
    throw std::runtime_error(e.what());
  }
}

// Steps run without the interpreter lock: another Python thread must not reach the same
// environment meanwhile.
class Busy {
 public:
  explicit Busy(std::atomic<bool>& flag) : flag_(flag) {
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

class PyEnv {
 public:
  PyEnv(int handicap, int warhead, int frameSkip, double sticky, std::int64_t maxFrames,
        const std::string& font)
      : env_(configOf(handicap, warhead, frameSkip, sticky, maxFrames), fontAt(font)) {}

  Environment& env() { return env_; }
  const Environment& env() const { return env_; }
  std::atomic<bool>& busy() { return busy_; }

 private:
  Environment env_;
  std::atomic<bool> busy_{false};
};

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
    return Read(self.env());
  };
}

class PyVectorEnv {
 public:
  PyVectorEnv(int n, std::optional<int> threads, int handicap, int warhead, int frameSkip,
              double sticky, std::int64_t maxFrames, const std::string& font)
      : batch_(checkedCount(n), threadsFor(n, threads),
               configOf(handicap, warhead, frameSkip, sticky, maxFrames), fontAt(font)) {}

  py::tuple reset(const py::object& seed) {
    const auto s = seedOf(seed);
    Busy busy(busy_);
    py::array_t<std::uint8_t> obs({py::ssize_t{size()}, kHeight, kWidth});
    std::uint8_t* out = obs.mutable_data();
    released([&] {
      batch_.reset(s, out);
      return 0;
    });
    return py::make_tuple(obs, infoArrays(false));
  }

  py::tuple step(const py::object& actionsIn) {
    auto actions = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(actionsIn);
    if (!actions || actions.ndim() != 1 || actions.shape(0) != size()) {
      throw py::value_error("actions must be a sequence of " + std::to_string(size()) +
                            " ints, one for each environment");
    }
    const int* a = actions.data();
    Busy busy(busy_);
    py::array_t<std::uint8_t> obs({py::ssize_t{size()}, kHeight, kWidth});
    std::uint8_t* out = obs.mutable_data();
    released([&] {
      batch_.step(a, out);
      return 0;
    });
    py::array_t<float> rewards(size());
    py::array_t<bool> terminated(size()), truncated(size());
    bool anyEnded = false;
    for (int i = 0; i < batch_.size(); ++i) {
      const StepResult& r = batch_.result(i);
      rewards.mutable_data()[i] = r.reward;
      terminated.mutable_data()[i] = r.terminated;
      truncated.mutable_data()[i] = r.truncated;
      anyEnded = anyEnded || r.terminated || r.truncated;
    }
    return py::make_tuple(obs, rewards, terminated, truncated, infoArrays(anyEnded));
  }

  int size() const { return batch_.size(); }
  int threads() const { return batch_.threads(); }
  Batch& batch() { return batch_; }

 private:
  static int checkedCount(int n) {
    if (n < 1) throw py::value_error("n must be 1 or more environments");
    return n;
  }
  static int threadsFor(int n, std::optional<int> threads) {
    if (threads) {
      if (*threads < 1) throw py::value_error("threads must be 1 or more");
      return *threads;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min(n, cores);
  }

  py::dict infoArrays(bool anyEnded) {
    const py::ssize_t n = size();
    py::array_t<std::int64_t> frame(n);
    py::array_t<float> score(n);
    py::array_t<std::int8_t> cities(n);
    for (int i = 0; i < batch_.size(); ++i) {
      const Environment& e = batch_.env(i);
      frame.mutable_data()[i] = e.frame();
      score.mutable_data()[i] = e.score();
      cities.mutable_data()[i] = static_cast<std::int8_t>(e.citiesStanding());
    }
    py::dict info("frame"_a = frame, "score"_a = score, "cities"_a = cities);
    if (anyEnded) {
      py::list finals;
      for (int i = 0; i < batch_.size(); ++i) {
        const StepResult& r = batch_.result(i);
        if (r.terminated || r.truncated) {
          finals.append(finalInfo(batch_.final(i)));
        } else {
          finals.append(py::none());
        }
      }
      info["final_info"] = finals;
    }
    return info;
  }

  Batch batch_;
  std::atomic<bool> busy_{false};
};

}  // namespace
}  // namespace skyward::agent

PYBIND11_MODULE(_core, m) {
  using namespace skyward;
  using namespace skyward::agent;
  m.doc() = "Skyward as an environment for agents";
  PYBIND11_NUMPY_DTYPE(MissileRow, state, target_city, x, y, dx, origin_x, origin_y);
  PYBIND11_NUMPY_DTYPE(CityRow, alive, x);

  py::list names;
  for (const char* n : kActionNames) names.append(n);
  m.attr("ACTIONS") = py::tuple(names);
  m.attr("DEFAULT_FONT") = SKYWARD_DEFAULT_FONT;
  m.attr("__version__") = SKYWARD_VERSION;

  py::class_<PyEnv>(m, "Env", py::dynamic_attr(),
                    "One game of Skyward, a frame of the battle per step.")
      .def(py::init<int, int, int, double, std::int64_t, const std::string&>(), "handicap"_a = 3,
           "warhead"_a = 4, "frame_skip"_a = 1, "sticky_actions"_a = 0.0, "max_frames"_a = 100'000,
           "font"_a = SKYWARD_DEFAULT_FONT)
      .def(
          "reset",
          [](py::object self, const py::object& seed, const py::object& /*options*/) {
            auto& owner = self.cast<PyEnv&>();
            auto& e = owner.env();
            const auto s = seedOf(seed);
            Busy busy(owner.busy());
            released([&] {
              e.reset(s);
              return 0;
            });
            py::dict info = infoOf(e);
            info["clock"] = py::str("{:02d}:{:02d}:{:02d}.{:02d}")
                                .format(e.clock().hours, e.clock().minutes, e.clock().seconds,
                                        e.clock().hundredths);
            return py::make_tuple(screenView(e, self), info);
          },
          "seed"_a = py::none(), py::kw_only(), "options"_a = py::none())
      .def(
          "step",
          [](py::object self, const py::handle& action) {
            auto& owner = self.cast<PyEnv&>();
            auto& e = owner.env();
            const int a = actionOf(action);
            Busy busy(owner.busy());
            const StepResult r = released([&] { return e.step(a); });
            return py::make_tuple(screenView(e, self), static_cast<double>(r.reward), r.terminated,
                                  r.truncated, infoOf(e));
          },
          "action"_a)
      .def("rgb", guarded<rgbOf>(),
           "The screen as the player sees it: rows x columns x RGB, a copy.")
      .def("state", guarded<stateOf>(),
           "The game's own record: sights, burst, the 16 missile slots, the cities (a copy).")
      .def("script", guarded<scriptOf>(),
           "The keys typed in this episode, as an input script for skyward --headless --input.")
      .def("event_log", guarded<eventLogOf>(),
           "The event log of this episode, as skyward --events writes it.")
      .def_property_readonly("frame", [](PyEnv& self) { return self.env().frame(); })
      .def_property_readonly("t", [](PyEnv& self) { return self.env().ms(); })
      .def("close", [](PyEnv&) {});

  py::class_<PyVectorEnv>(m, "VectorEnv",
                          "n games stepped together on a pool of threads; a game that ends "
                          "starts again at once.")
      .def(py::init<int, std::optional<int>, int, int, int, double, std::int64_t,
                    const std::string&>(),
           "n"_a, "threads"_a = py::none(), "handicap"_a = 3, "warhead"_a = 4, "frame_skip"_a = 1,
           "sticky_actions"_a = 0.0, "max_frames"_a = 100'000, "font"_a = SKYWARD_DEFAULT_FONT)
      .def("reset", &PyVectorEnv::reset, "seed"_a = py::none())
      .def("step", &PyVectorEnv::step, "actions"_a)
      .def_property_readonly("num_envs", &PyVectorEnv::size)
      .def_property_readonly("threads", &PyVectorEnv::threads)
      .def("__len__", &PyVectorEnv::size)
      .def("close", [](PyVectorEnv&) {});
}
