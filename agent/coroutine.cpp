// A body of code on a stack of its own, switched to and from as a Boost.Context fiber (the
// system's user contexts cost a system call at every switch). The fiber runs on the coroutine's
// own mapping, with a guard page below it, made once and kept for every body.
//
// The sanitizers are told of every switch: the address sanitizer, so that it knows which stack
// it is on (a throw inside the body unpoisons the right one); the thread sanitizer (built with
// SKYWARD_TSAN), so that a body that goes on on another thread is one fiber of its own, not part
// of whichever thread resumed it. In that build this file itself is left uninstrumented: the
// fiber's start and end run a few frames of Boost's on one stack and leave on another, which
// would unbalance the sanitizer's record of the calls on each.
#include "agent/coroutine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define SKYWARD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKYWARD_ASAN 1
#endif
#endif

#ifdef SKYWARD_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef SKYWARD_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace skyward {
namespace ctx = boost::context;
namespace {

std::size_t pageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

Coroutine::Coroutine(std::function<void()> body, std::size_t stackBytes) : body_(std::move(body)) {
  const std::size_t page = pageSize();
  stackBytes_ = (stackBytes + page - 1) / page * page;
  mapBytes_ = stackBytes_ + page;
  stack_ = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                -1, 0);
  if (stack_ == MAP_FAILED) {
    stack_ = nullptr;
    throw std::bad_alloc();
  }
  // A stack that overflows hits the guard page and stops the process, instead of writing over
  // whatever lies below.
  mprotect(stack_, page, PROT_NONE);
  std::construct_at(&self_.fiber);
#ifdef SKYWARD_TSAN
  tsanSelf_ = __tsan_create_fiber(0);
#endif
}

void Coroutine::restart(std::function<void()> body) {
  if (started_ && !done_) throw std::logic_error("the coroutine is still running");
  body_ = std::move(body);
  started_ = done_ = false;
  escaped_ = nullptr;
}

Coroutine::~Coroutine() {
  // A fiber that ended (or was never made) is empty, and is let go; one paused half-way is left
  // as it is, its stack freed under it.
  if (!self_.fiber) std::destroy_at(&self_.fiber);
#ifdef SKYWARD_TSAN
  __tsan_destroy_fiber(tsanSelf_);
#endif
#ifdef SKYWARD_ASAN
  // A body given up half-way leaves its frames' guard zones marked: cleared, so that whatever is
  // mapped here next is not taken for them.
  if (stack_ != nullptr) __asan_unpoison_memory_region(stack_, mapBytes_);
#endif
  if (stack_ != nullptr) munmap(stack_, mapBytes_);
}

void Coroutine::prepare() {
  // The fiber keeps its own record at the top of the stack and runs below it.
  char* top = static_cast<char*>(stack_) + pageSize() + stackBytes_;
  ctx::stack_context stack;
  stack.sp = top;
  stack.size = stackBytes_;
  self_.fiber =
      ctx::fiber(std::allocator_arg, ctx::preallocated(top, stackBytes_, stack), KeptStack{},
                 [this](ctx::fiber&& caller) { return run(std::move(caller)); });
}

ctx::fiber Coroutine::run(ctx::fiber&& caller) {
  caller_ = std::move(caller);
#ifdef SKYWARD_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &callerBottom_, &callerSize_);
#endif
  try {
    body_();
  } catch (...) {
    escaped_ = std::current_exception();
  }
  done_ = true;
  // Back to the caller for good: the fiber hands its stack back and is gone.
#ifdef SKYWARD_ASAN
  __sanitizer_start_switch_fiber(nullptr, callerBottom_, callerSize_);
#endif
#ifdef SKYWARD_TSAN
  __tsan_switch_to_fiber(tsanCaller_, 0);
#endif
  return std::move(caller_);
}

void Coroutine::switchIn() {
  if (!self_.fiber) prepare();
#ifdef SKYWARD_ASAN
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(stack_) + pageSize(), stackBytes_);
#endif
#ifdef SKYWARD_TSAN
  tsanCaller_ = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(tsanSelf_, 0);
#endif
  self_.fiber = std::move(self_.fiber).resume();
#ifdef SKYWARD_ASAN
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void Coroutine::switchOut() {
#ifdef SKYWARD_ASAN
  __sanitizer_start_switch_fiber(&fakeStack_, callerBottom_, callerSize_);
#endif
#ifdef SKYWARD_TSAN
  __tsan_switch_to_fiber(tsanCaller_, 0);
#endif
  caller_ = std::move(caller_).resume();
#ifdef SKYWARD_ASAN
  __sanitizer_finish_switch_fiber(fakeStack_, &callerBottom_, &callerSize_);
#endif
}

void Coroutine::resume() {
  if (done_) throw std::logic_error("the coroutine has ended");
  if (inside_) throw std::logic_error("the coroutine is already running");
  started_ = true;
  inside_ = true;
  switchIn();
  inside_ = false;
  if (escaped_) std::rethrow_exception(std::exchange(escaped_, nullptr));
}

void Coroutine::yield() {
  switchOut();
}

}  // namespace skyward
