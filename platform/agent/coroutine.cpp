// A body of code on a stack of its own, switched to and from with the system's user contexts.
#include "platform/agent/coroutine.h"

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
namespace {

std::size_t pageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

Coroutine::Coroutine(std::function<void()> body, std::size_t stackBytes) : body_(std::move(body)) {
  const std::size_t page = pageSize();
  // Rounds up to whole pages: with 4096-byte pages, a request for 10000 bytes becomes 12288. The
  // extra page mapped below is the guard, at the low end because the stack grows downwards.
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
  // A started body that has not ended still has live frames on this stack, which a new context
  // would overwrite.
  if (started_ && !done_) throw std::logic_error("the coroutine is still running");
  body_ = std::move(body);
  started_ = done_ = false;
  escaped_ = nullptr;
  prepare();
}

void Coroutine::prepare() {
  if (getcontext(&self_) != 0) throw std::runtime_error("getcontext failed");
  self_.uc_stack.ss_sp = static_cast<char*>(stack_) + pageSize();
  self_.uc_stack.ss_size = stackBytes_;
  // With no linked context, returning from entry would end the thread, so entry must leave through
  // switchOut instead.
  self_.uc_link = nullptr;
  // makecontext passes int arguments, so the pointer travels as two 32-bit halves that entry joins
  // again. The object must stay at this address while the context is in use.
  const auto bits = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&self_, reinterpret_cast<void (*)()>(&Coroutine::entry), 2,
              static_cast<unsigned>(bits >> 32), static_cast<unsigned>(bits & 0xFFFFFFFFu));
}

Coroutine::~Coroutine() {
  if (stack_ != nullptr) munmap(stack_, mapBytes_);
}

void Coroutine::entry(unsigned hi, unsigned lo) {
  auto* self = reinterpret_cast<Coroutine*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
#ifdef SKYWARD_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &self->callerBottom_, &self->callerSize_);
#endif
  // An exception cannot unwind past the base of this stack into the caller's, so it is kept here
  // and resume rethrows it on the caller's side.
  try {
    self->body_();
  } catch (...) {
    self->escaped_ = std::current_exception();
  }
  self->done_ = true;
  self->switchOut(true);
}

void Coroutine::switchIn() {
#ifdef SKYWARD_ASAN
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, self_.uc_stack.ss_sp, stackBytes_);
  swapcontext(&caller_, &self_);
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
  swapcontext(&caller_, &self_);
#endif
}

void Coroutine::switchOut(bool finishing) {
#ifdef SKYWARD_ASAN
  // A null save slot tells the sanitizer that this stack is finished and its fake frames can be
  // freed.
  __sanitizer_start_switch_fiber(finishing ? nullptr : &fakeStack_, callerBottom_, callerSize_);
  swapcontext(&self_, &caller_);
  // Reached at the next resume, which may come from another stack, so the caller's bounds are read
  // afresh.
  __sanitizer_finish_switch_fiber(fakeStack_, &callerBottom_, &callerSize_);
#else
  (void)finishing;
  swapcontext(&self_, &caller_);
#endif
}

void Coroutine::resume() {
  if (done_) throw std::logic_error("the coroutine has ended");
  if (inside_) throw std::logic_error("the coroutine is already running");
  started_ = true;
  inside_ = true;
  // Comes back when the body yields or ends.
  switchIn();
  inside_ = false;
  // The exchange clears the stored exception, so it is thrown once; after that done_ makes resume
  // refuse until restart.
  if (escaped_) std::rethrow_exception(std::exchange(escaped_, nullptr));
}

void Coroutine::yield() {
  switchOut(false);
}

}  // namespace skyward
