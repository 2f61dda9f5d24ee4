// The coroutine the agent runs the program on: it takes up where it yielded, on whichever thread
// resumes it; what escapes its body comes out of resume once; a new body reuses the stack; and
// one given up half-way is freed without running the rest of its body.
#include "agent/coroutine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skyward {
namespace {

TEST(Coroutine, TakesUpWhereItYieldedOnAnyThread) {
  std::vector<int> seen;
  std::unique_ptr<Coroutine> co;
  co = std::make_unique<Coroutine>([&] {
    for (int i = 0; i < 4; ++i) {
      seen.push_back(i);
      co->yield();
    }
  });
  EXPECT_FALSE(co->started());
  co->resume();
  EXPECT_TRUE(co->started());
  // The batch steps a game on whichever thread is free: the body goes on on another thread.
  std::thread([&] { co->resume(); }).join();
  co->resume();
  std::thread([&] { co->resume(); }).join();
  EXPECT_FALSE(co->done());
  co->resume();
  EXPECT_TRUE(co->done());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_THROW(co->resume(), std::logic_error);
}

TEST(Coroutine, WhatEscapesTheBodyIsThrownOnceAndANewBodyReusesTheStack) {
  int runs = 0;
  Coroutine co([&] {
    ++runs;
    throw std::runtime_error("out of the body");
  });
  try {
    co.resume();
    FAIL() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "out of the body");
  }
  EXPECT_TRUE(co.done());
  // Deep enough that a stack made again at each restart would show in the count below.
  for (int k = 0; k < 1000; ++k) {
    co.restart([&] {
      char deep[16 * 1024];
      deep[0] = static_cast<char>(k);
      deep[sizeof deep - 1] = deep[0];
      ++runs;
      if (deep[sizeof deep - 1] != static_cast<char>(k)) throw std::logic_error("lost");
    });
    EXPECT_FALSE(co.started());
    co.resume();
    ASSERT_TRUE(co.done());
  }
  EXPECT_EQ(runs, 1001);
}

TEST(Coroutine, MisuseIsRefused) {
  std::unique_ptr<Coroutine> co;
  bool refused = false;
  co = std::make_unique<Coroutine>([&] {
    try {
      co->resume();  // from inside itself
    } catch (const std::logic_error&) {
      refused = true;
    }
    co->yield();
  });
  co->resume();
  EXPECT_TRUE(refused);
  // Paused half-way: no new body yet.
  EXPECT_THROW(co->restart([] {}), std::logic_error);
  co->resume();
  EXPECT_TRUE(co->done());
}

// Counts the destructors run of what a body holds.
struct Held {
  int* count;
  ~Held() { ++*count; }
};

TEST(Coroutine, OneGivenUpHalfWayIsFreedWithoutRunningTheRestOfItsBody) {
  int destroyed = 0;
  bool after = false;
  {
    std::unique_ptr<Coroutine> co;
    co = std::make_unique<Coroutine>([&] {
      Held held{&destroyed};
      co->yield();
      after = true;
    });
    co->resume();
  }
  EXPECT_FALSE(after);
  EXPECT_EQ(destroyed, 0);
  // One never started is freed as well.
  Coroutine unused([&] { after = true; });
  EXPECT_FALSE(after);
}

}  // namespace
}  // namespace skyward
