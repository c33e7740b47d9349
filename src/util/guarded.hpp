#pragma once
#include <mutex>
#include <utility>

namespace korvanta {

/// A mutex that owns its data: the value is reachable only through lock().
template <class T, class Mutex = std::mutex> class Guarded {
public:
    template <class... Args> explicit Guarded(Args &&...args) : value_(std::forward<Args>(args)...) {}

    class Locked {
    public:
        Locked(Mutex &m, T &v) : lock_(m), value_(&v) {}
        T *operator->() { return value_; }
        T &operator*() { return *value_; }

    private:
        std::unique_lock<Mutex> lock_;
        T *value_;
    };

    Locked lock() { return Locked(mutex_, value_); }

private:
    Mutex mutex_;
    T value_;
};

} // namespace korvanta
