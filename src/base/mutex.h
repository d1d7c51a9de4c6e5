// A mutex the compiler can check: clang's thread-safety analysis (-Wthread-safety, which the
// clang build turns on) sees which lock a field is guarded by and which a function needs.
// The macros expand to nothing for other compilers.
#pragma once

#include <mutex>

#if defined(__clang__)
#define RV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) RV_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY RV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) RV_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) RV_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_AFTER(...) RV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) RV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define REQUIRES(...) RV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) RV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) RV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) RV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) RV_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS RV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace remotevideo {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    friend class UniqueLock;
    std::mutex m_;
};

// Holds a Mutex for its scope, like std::lock_guard.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~MutexLock() RELEASE() { m_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_;
};

// Holds a Mutex for its scope, like std::unique_lock: it may be given up and taken again
// in between, and lent to a std::condition_variable's waits, which give it up and take it
// again before they return. A wait's condition is tested in the caller's own loop
// (`while (!ready) changed.wait(lock.forWait());`), where the analysis sees the lock held.
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& m) ACQUIRE(m) : lock_(m.m_) {}
    ~UniqueLock() RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }

    std::unique_lock<std::mutex>& forWait() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace remotevideo
