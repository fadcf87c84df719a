// Items handed in order from the thread that reads a pass's input to a
// thread of the pass's own that works on them, through a ring of slots: the
// reading thread fills the next free slot and publishes it; the working
// thread takes the items in turn and frees each slot once it is done with
// it, so the reading thread runs at most kSlots items ahead. The hand-over
// is a mutex and a condition variable; what a slot holds belongs to the
// reading thread until it is published, then to the working thread until it
// is released.
#pragma once

#include <array>
#include <condition_variable>
#include <mutex>

template <typename Slot, int kSlots = 4>
class HandOverRing {
 public:
  // The slots, for setting them up before either thread uses the ring.
  std::array<Slot, kSlots> &slots() { return slots_; }

  // The slot for the next item, once the working thread has freed it; null
  // when that thread stopped.
  Slot *next_free() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return stopped_ || published_ - released_ < kSlots; });
    return stopped_ ? nullptr : &slots_[static_cast<std::size_t>(published_ % kSlots)];
  }

  // The item in the slot next_free gave is ready.
  void publish() {
    std::lock_guard<std::mutex> hold(lock_);
    ++published_;
    changed_.notify_all();
  }

  // No more items will come.
  void finish() {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    changed_.notify_all();
  }

  // The working thread gives up: the reading thread gets no more slots.
  void stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    changed_.notify_all();
  }

  // Item number n (from 0); with `wait`, once it is published, else only if
  // it is already. Null when it will not come (or, without `wait`, has not
  // come yet).
  Slot *item(int n, bool wait) {
    std::unique_lock<std::mutex> hold(lock_);
    if (wait) changed_.wait(hold, [this, n] { return finished_ || published_ > n; });
    return published_ > n ? &slots_[static_cast<std::size_t>(n % kSlots)] : nullptr;
  }

  // Items up to number n are no longer needed.
  void release(int n) {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = n + 1;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::array<Slot, kSlots> slots_;
  int published_ = 0;  // items handed over so far
  int released_ = 0;   // items the working thread is done with
  bool finished_ = false, stopped_ = false;
};
