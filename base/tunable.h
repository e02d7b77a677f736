// A size at which a fast path takes over, or the size of the pieces it works
// in. The program runs with the value it is built with; a test sets another
// (scoped_tuning) to force the fast path on or off and compares what comes out
// with what its plain twin gives. The tunables of each floor live in
// namespace ds::tuning, next to the code that reads them.
#pragma once

#include <atomic>

namespace ds {

template <class T>
class tunable {
  public:
    constexpr explicit tunable(T built_in) : value_(built_in), built_in_(built_in) {}
    tunable(const tunable&) = delete;
    tunable& operator=(const tunable&) = delete;

    // Read once per operation, never per row or byte.
    [[nodiscard]] T get() const { return value_.load(std::memory_order_relaxed); }
    [[nodiscard]] T built_in() const { return built_in_; }

  private:
    template <class>
    friend class scoped_tuning;
    std::atomic<T> value_;
    const T built_in_;
};

// Sets a tunable for the life of this object and gives the old value back after.
template <class T>
class scoped_tuning {
  public:
    scoped_tuning(tunable<T>& t, T value) : t_(t), old_(t.get()) {
        t_.value_.store(value, std::memory_order_relaxed);
    }
    ~scoped_tuning() { t_.value_.store(old_, std::memory_order_relaxed); }
    scoped_tuning(const scoped_tuning&) = delete;
    scoped_tuning& operator=(const scoped_tuning&) = delete;

  private:
    tunable<T>& t_;
    T old_;
};

}  // namespace ds
