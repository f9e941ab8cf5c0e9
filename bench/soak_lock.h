// SPDX-License-Identifier: MIT
// The library's thread rules as a lock: commands on different boards share
// it; scan, open and close hold it alone. A thread that waits to hold it
// alone goes before threads that come to share it later, so that a stream of
// commands on other boards cannot keep a replugged board waiting.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zolt::soak {

class CallLock {
  public:
    void lock_shared() {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [this] { return !alone_ && waiting_alone_ == 0; });
        ++sharing_;
    }
    void unlock_shared() {
        const std::lock_guard guard(mutex_);
        if (--sharing_ == 0) changed_.notify_all();
    }
    void lock() {
        std::unique_lock guard(mutex_);
        ++waiting_alone_;
        changed_.wait(guard, [this] { return !alone_ && sharing_ == 0; });
        --waiting_alone_;
        alone_ = true;
    }
    void unlock() {
        const std::lock_guard guard(mutex_);
        alone_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int sharing_ = 0;
    int waiting_alone_ = 0;
    bool alone_ = false;
};

}  // namespace zolt::soak
