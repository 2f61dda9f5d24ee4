// A body of code run on a stack of its own, which hands control back to its caller at points of
// its choosing and takes up again there when resumed: the way an agent steps a program that loops.
#pragma once

#include <boost/context/fiber.hpp>
#include <cstddef>
#include <exception>
#include <functional>

namespace skyward {

class Coroutine {
 public:
  // The body does not start before the first resume.
  explicit Coroutine(std::function<void()> body, std::size_t stackBytes = 512 * 1024);
  // The body must have ended (or never started): a body paused half-way is not unwound, its
  // stack is freed with whatever it held.
  ~Coroutine();
  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;

  // A new body on the same stack, once the last one has ended (or never started).
  void restart(std::function<void()> body);

  // Runs the body until it yields or ends. What escaped the body is thrown here, once.
  void resume();
  // Inside the body: back to the caller of resume.
  void yield();

  bool started() const { return started_; }
  bool done() const { return done_; }

 private:
  // The stack the fiber runs on is the coroutine's own, kept from one body to the next: the
  // fiber hands it back when its body ends, and nothing is freed then.
  struct KeptStack {
    void deallocate(boost::context::stack_context&) noexcept {}
  };
  // A fiber that is never destroyed unless asked: destroying a fiber paused half-way would unwind
  // its body, and the body of a run that was given up must not run again.
  union Held {
    Held() {}
    ~Held() {}
    boost::context::fiber fiber;
  };

  boost::context::fiber run(boost::context::fiber&& caller);
  void prepare();
  void switchIn();
  void switchOut();

  std::function<void()> body_;
  void* stack_ = nullptr;  // the mapping, a guard page below the stack proper
  std::size_t mapBytes_ = 0;
  std::size_t stackBytes_ = 0;
  // Where the body and its caller stand while the other one runs (the body's is made at its
  // first resume, and is empty once it has ended).
  Held self_;
  boost::context::fiber caller_;
  bool started_ = false;
  bool done_ = false;
  bool inside_ = false;
  std::exception_ptr escaped_;
  // The address sanitizer's view of the stacks switched between (used in its build only).
  [[maybe_unused]] void* fakeStack_ = nullptr;
  [[maybe_unused]] const void* callerBottom_ = nullptr;
  [[maybe_unused]] std::size_t callerSize_ = 0;
  // The thread sanitizer's: the body's fiber, and the caller's while the body runs.
  [[maybe_unused]] void* tsanSelf_ = nullptr;
  [[maybe_unused]] void* tsanCaller_ = nullptr;
};

}  // namespace skyward
