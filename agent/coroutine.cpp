// A body of code on a stack of its own, switched to and from with Boost.Context's bare context
// jumps (the system's user contexts cost a system call at every switch).
#include "agent/coroutine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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
#include <sanitizer/common_interface_defs.h>
#endif

namespace skyward {
namespace ctx = boost::context::detail;
namespace {

std::size_t pageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

Coroutine::Coroutine(std::function<void()> body, std::size_t stackBytes) : body_(std::move(body)) {
  const std::size_t page = pageSize();
  // Rounded up to whole pages, since the guard is set by the page: with pages of 4096 bytes, 5000
  // becomes 8192, and the mapping takes one page more for the guard.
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
  prepare();
}

void Coroutine::restart(std::function<void()> body) {
  // A body that has only yielded still has live frames on this stack; a new context laid over them
  // would lose their destructors.
  if (started_ && !done_) throw std::logic_error("the coroutine is still running");
  body_ = std::move(body);
  started_ = done_ = false;
  escaped_ = nullptr;
  prepare();
}

void Coroutine::prepare() {
  // The context gets the high end of the mapping, because the stack grows down from there towards
  // the guard page.
  char* top = static_cast<char*>(stack_) + pageSize() + stackBytes_;
  self_ = ctx::make_fcontext(top, stackBytes_, &Coroutine::entry);
}

Coroutine::~Coroutine() {
  if (stack_ != nullptr) munmap(stack_, mapBytes_);
}

void Coroutine::entry(ctx::transfer_t from) {
  // The first jump in carries the Coroutine as its data, and the context it came from is the
  // caller of resume.
  auto* self = static_cast<Coroutine*>(from.data);
  self->caller_ = from.fctx;
#ifdef SKYWARD_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &self->callerBottom_, &self->callerSize_);
#endif
  try {
    self->body_();
  } catch (...) {
    // No frame below this one could catch it, so the exception is kept and resume throws it on the
    // caller's stack.
    self->escaped_ = std::current_exception();
  }
  self->done_ = true;
  // This jump must not come back, as entry has nowhere to return to; done_ is set first, so resume
  // refuses another entry.
  self->switchOut(true);
}

void Coroutine::switchIn() {
#ifdef SKYWARD_ASAN
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(stack_) + pageSize(), stackBytes_);
#endif
  // A context is good for one jump, so the one handed back, where the body has now stopped,
  // replaces it each time.
  self_ = ctx::jump_fcontext(self_, this).fctx;
#ifdef SKYWARD_ASAN
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void Coroutine::switchOut(bool finishing) {
#ifdef SKYWARD_ASAN
  __sanitizer_start_switch_fiber(finishing ? nullptr : &fakeStack_, callerBottom_, callerSize_);
#else
  (void)finishing;
#endif
  caller_ = ctx::jump_fcontext(caller_, nullptr).fctx;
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
  switchOut(false);
}

}  // namespace skyward
