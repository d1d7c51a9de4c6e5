// For the shipped Linux library only: it is linked against an older C library than the one
// this machine's C++ runtime (linked in statically) was built for, and the runtime calls three
// things that older C libraries lack. Each is answered here, by the system's own where the
// system has it. So is the one call newer than glibc 2.28 that the runtime's headers make
// (condition_variable's waits on the steady clock), so that the library loads on 2.28.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// As the newer C library declares it (no data-base or count fields on x86-64 and aarch64).
struct FoundObject {
    unsigned long long flags;
    void* mapStart;
    void* mapEnd;
    struct link_map* linkMap;
    void* ehFrame;
    unsigned long long reserved[7];
};

using FindObject = int (*)(void*, FoundObject*);
using Random32 = uint32_t (*)();
using ClockWait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);

// Looked up as the library is loaded, not in the middle of unwinding an exception.
FindObject systemFindObject = nullptr;
Random32 systemRandom = nullptr;
ClockWait systemClockWait = nullptr;

__attribute__((constructor)) void lookUpSystemFunctions() {
    systemFindObject = reinterpret_cast<FindObject>(dlsym(RTLD_DEFAULT, "_dl_find_object"));
    systemRandom = reinterpret_cast<Random32>(dlsym(RTLD_DEFAULT, "arc4random"));
    systemClockWait = reinterpret_cast<ClockWait>(dlsym(RTLD_DEFAULT, "pthread_cond_clockwait"));
}

constexpr long kNanosPerSecond = 1000000000L;

// The same moment on another clock: the time left on `from` added to `to`'s now.
struct timespec onClock(clockid_t from, const struct timespec& deadline, clockid_t to) {
    struct timespec now {};
    struct timespec then {};
    clock_gettime(from, &now);
    clock_gettime(to, &then);
    long long left =
        (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * kNanosPerSecond + (deadline.tv_nsec - now.tv_nsec);
    if (left < 0) left = 0;
    long long nanos = then.tv_nsec + left % kNanosPerSecond;
    then.tv_sec += static_cast<time_t>(left / kNanosPerSecond + nanos / kNanosPerSecond);
    then.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return then;
}

struct Search {
    uintptr_t pc;
    FoundObject* out;
};

int findIn(struct dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    bool holds = false;
    void* ehFrame = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        uintptr_t from = info->dlpi_addr + h.p_vaddr;
        if (h.p_type == PT_LOAD) {
            if (from < start) start = from;
            if (from + h.p_memsz > end) end = from + h.p_memsz;
            if (s->pc >= from && s->pc - from < h.p_memsz) holds = true;
        } else if (h.p_type == PT_GNU_EH_FRAME) {
            ehFrame = reinterpret_cast<void*>(from);
        }
    }
    if (!holds) return 0;
    *s->out = FoundObject{};
    s->out->mapStart = reinterpret_cast<void*>(start);
    s->out->mapEnd = reinterpret_cast<void*>(end);
    s->out->ehFrame = ehFrame;
    return 1;
}

bool fillFromEntropy(void* buffer, size_t size) {
    if (getentropy(buffer, size) == 0) return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, buffer, size);
    close(fd);
    return got == static_cast<ssize_t>(size);
}

}  // namespace

extern "C" {

// "Maybe more than one thread": the runtime then always takes its atomic paths, which is
// right in a JVM.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// The exception unwinder's look-up of the object that holds a code address.
__attribute__((visibility("hidden"))) int _dl_find_object(void* pc, FoundObject* out) {
    if (systemFindObject != nullptr) return systemFindObject(pc, out);
    Search s{reinterpret_cast<uintptr_t>(pc), out};
    return dl_iterate_phdr(findIn, &s) == 1 ? 0 : -1;
}

// condition_variable's timed waits. Before glibc 2.30 a condition variable waits on the real-time
// clock only: a steady-clock deadline becomes the real-time moment as far away, as the C++
// runtime itself does without this call (a clock step during the wait moves its end).
__attribute__((visibility("hidden"))) int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                                                 clockid_t clock, const struct timespec* deadline) {
    if (systemClockWait != nullptr) return systemClockWait(cond, mutex, clock, deadline);
    if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(cond, mutex, deadline);
    const struct timespec realDeadline = onClock(clock, *deadline, CLOCK_REALTIME);
    return pthread_cond_timedwait(cond, mutex, &realDeadline);
}

// std::random_device's source. Without randomness there is no sound answer to give.
__attribute__((visibility("hidden"))) uint32_t arc4random() {
    if (systemRandom != nullptr) return systemRandom();
    uint32_t value;
    if (!fillFromEntropy(&value, sizeof value)) std::abort();
    return value;
}

}  // extern "C"
