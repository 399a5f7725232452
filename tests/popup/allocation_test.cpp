// No heap allocation from the hot key to the return: the calculator runs resident, where
// nothing may be allocated. Global operator new and delete are replaced for the whole of
// popup_tests so that they count their calls; they allocate as the standard ones do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"
#include "support/scenario.h"

namespace {
std::atomic<long> heapCalls{0};

void* Allocate(std::size_t size) {
  heapCalls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void Release(void* p) {
  if (p) heapCalls.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

namespace headless = platform::headless;

// Heap calls made by one activation over the given keys.
long HeapCallsOfActivation(const char* keys) {
  scenario::PrepareMachine();
  headless::LoadScreen("Amount due: 1200.75\n", 0x07);
  headless::PlaceCursor1(20, 1);
  EXPECT_TRUE(headless::QueueKeys(keys));
  const long counted = heapCalls.load();
  ::operator delete(::operator new(8));
  EXPECT_EQ(heapCalls.load() - counted, 2) << "the counting operators are not the ones in use";
  const long before = heapCalls.load();
  popup::Popup();
  return heapCalls.load() - before;
}

TEST(Allocation, NoneInAWholeActivation) {
  // Entry and its editing, every chain command, the error display, a tape that scrolls, Trans.
  EXPECT_EQ(HeapCallsOfActivation("12 Backspace 3.5 + 2 * 4 - 1 / 3 Enter S-F2 2 Enter F2 S-F1 M-F5 "
                                  "F3 S-F3 F4 S-F4 M-F3 M-F2 200 + 10 M-F1 Enter 5 * M-F4 3 Enter "
                                  "10 / 0 Enter x R m E A 7 Del 8 M-c 5 F1"),
            0);
  EXPECT_EQ(headless::KeysPending(), 0);
  EXPECT_EQ(headless::KeysStarved(), 0);
  EXPECT_EQ(headless::KeyboardBuffer().size(), 3u);
}

TEST(Allocation, NoneInTheCommandsOfTheOtherLayers) {
  // The time-value, balance, mode and help keys. Whatever errors they show take keys, so the
  // script ends in more Esc keys than can be needed.
  core::N = core::Real48::FromInt(12);
  EXPECT_EQ(HeapCallsOfActivation("12 F5 1 F6 1200 F7 0 F8 S-F9 S-F7 S-F8 M-F9 M-F9 S-F5 S-F6 M-F6 M-F7 "
                                  "12 M-F8 F10 Esc Esc Esc Esc Esc Esc Esc Esc Esc Esc"),
            0);
  EXPECT_EQ(headless::KeysStarved(), 0);
}

}  // namespace
