// A body of code run on a stack of its own, which hands control back to its caller at points of
// its choosing and takes up again there when resumed: the way an agent steps a program that loops.
#pragma once

#include <boost/context/detail/fcontext.hpp>
#include <cstddef>
#include <exception>
#include <functional>

namespace skyward {

class Coroutine {
 public:
  // The body does not start before the first resume.
  explicit Coroutine(std::function<void()> body, std::size_t stackBytes = 512 * 1024);
  // The body must have ended (or never started): its stack is freed without being unwound.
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
  static void entry(boost::context::detail::transfer_t from);
  void prepare();
  void switchIn();
  void switchOut(bool finishing);

  std::function<void()> body_;
  void* stack_ = nullptr;  // the mapping, a guard page below the stack proper
  std::size_t mapBytes_ = 0;
  std::size_t stackBytes_ = 0;
  // Where the body and its caller stand while the other one runs.
  boost::context::detail::fcontext_t self_ = nullptr;
  boost::context::detail::fcontext_t caller_ = nullptr;
  bool started_ = false;
  bool done_ = false;
  bool inside_ = false;
  std::exception_ptr escaped_;
  // The address sanitizer's view of the stacks switched between.
  void* fakeStack_ = nullptr;
  const void* callerBottom_ = nullptr;
  std::size_t callerSize_ = 0;
};

}  // namespace skyward
