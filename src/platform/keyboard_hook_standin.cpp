// The stand-in for systems without the Windows hook: one process-wide input queue that
// the tests' controls feed (tests/support), and thread messages for waking a loop. Hooks run on whichever thread pumps,
// newest first, as the system chains them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "platform/keyboard_hook_standin.h"

namespace remotevideo::platform {

standin::SystemInput& standin::systemInput() {
    // Never destroyed, so a thread still waiting in the pump at process exit keeps a valid mutex
    // and queue.
    static SystemInput* const d = new SystemInput;
    return *d;
}

namespace {

using standin::Delivery;
using standin::Hook;
using standin::Item;
using standin::KeyFate;
using standin::SystemInput;
using standin::systemInput;
using standin::Watch;

// Per thread and not reset on success: read it on the thread whose call failed, right after the
// failure.
thread_local uint32_t threadError = 0;
std::atomic<ThreadId> lastThreadId{0};

constexpr uint32_t kInvalidHookHandle = 1404;  // the error number Windows gives for it
constexpr uint32_t kNotEnoughResources = 8;

// Calls only the newest hook; older ones run when a hook calls callNextHook. A hook that returns
// without doing so leaves reachedSystem false, which the pump turns into Swallowed.
void runHooks(Delivery& d) {
    HookEvent e;
    e.code = 0;
    e.message = d.message;
    e.virtualKey = d.virtualKey;
    e.raw = reinterpret_cast<intptr_t>(&d);
    if (d.chain.empty()) {
        d.reachedSystem = true;
    } else {
        d.chain.front().proc(e);
    }
}

}  // namespace

HookThread startHookThread(void (*body)(void*), void* arg) {
    try {
        return new std::thread(body, arg);
    } catch (...) {
        threadError = kNotEnoughResources;
        return nullptr;
    }
}

void joinHookThread(HookThread thread) {
    auto* t = static_cast<std::thread*>(thread);
    t->join();
    delete t;
}

HookHandle installKeyboardHook(KeyboardHookProc proc) {
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    if (d.failNext != 0) {
        threadError = d.failNext;
        d.failNext = 0;
        return nullptr;
    }
    int id = d.nextHookId++;
    d.hooks.insert(d.hooks.begin(), Hook{id, proc});
    return reinterpret_cast<HookHandle>(static_cast<intptr_t>(id));
}

intptr_t callNextHook(HookHandle hook, const HookEvent& event) {
    auto* d = reinterpret_cast<Delivery*>(event.raw);
    auto id = static_cast<int>(reinterpret_cast<intptr_t>(hook));
    // Searches the delivery's own copy of the chain, so no lock is needed and a removal meanwhile
    // does not break the walk. With ids 3, 2, 1, a call from 2 runs 1, and a call from 1 reaches
    // the system.
    auto it = std::find_if(d->chain.begin(), d->chain.end(), [id](const Hook& h) { return h.id == id; });
    if (it != d->chain.end()) ++it;
    if (it == d->chain.end()) {
        d->reachedSystem = true;
        return 0;
    }
    return it->proc(event);
}

bool removeKeyboardHook(HookHandle hook) {
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    auto id = static_cast<int>(reinterpret_cast<intptr_t>(hook));
    auto it = std::find_if(d.hooks.begin(), d.hooks.end(), [id](const Hook& h) { return h.id == id; });
    if (it == d.hooks.end()) {
        threadError = kInvalidHookHandle;
        return false;
    }
    d.hooks.erase(it);
    return true;
}

uint32_t lastError() { return threadError; }

int pumpKeyboardMessage() {
    SystemInput& d = systemInput();
    ThreadId me = currentThread();
    auto forMe = [me](const Item& i) { return i.target == 0 || i.target == me; };
    UniqueLock lock(d.mutex);
    for (;;) {
        auto it = std::find_if(d.queue.begin(), d.queue.end(), forMe);
        if (it == d.queue.end()) {
            d.changed.wait(lock.forWait());
            continue;
        }
        Item item = *it;
        d.queue.erase(it);
        if (item.sessionSwitch != nullptr) {
            // Reported inside the wait, which goes on, as the system's notifications are.
            const Watch watch = *item.sessionSwitch;
            lock.unlock();
            watch.onSwitch(watch.arg);
            lock.lock();
            continue;
        }
        if (item.target == me) return 1;  // a thread message: the wait ends
        // A key event: the hooks run inside the wait, which goes on afterwards.
        Delivery& delivery = *item.delivery;
        delivery.chain = d.hooks;
        lock.unlock();
        runHooks(delivery);
        lock.lock();
        delivery.fate = delivery.reachedSystem ? KeyFate::Passed : KeyFate::Swallowed;
        delivery.done = true;
        d.changed.notify_all();
    }
}

ThreadId currentThread() {
    // Counts from 1, since target 0 marks a key event.
    thread_local const ThreadId id = ++lastThreadId;
    return id;
}

bool wakeKeyboardLoop(ThreadId thread) {
    SystemInput& d = systemInput();
    {
        MutexLock g(d.mutex);
        d.queue.push_back(Item{thread, nullptr});
    }
    d.changed.notify_all();
    return true;
}

void raiseThreadPriority() {}

SessionWatch watchSessionSwitches(void (*onSwitch)(void*), void* arg) {
    SystemInput& d = systemInput();
    auto* w = new (std::nothrow) Watch{currentThread(), onSwitch, arg};
    if (w == nullptr) {
        threadError = kNotEnoughResources;
        return nullptr;
    }
    MutexLock g(d.mutex);
    d.watches.push_back(w);
    return w;
}

void unwatchSessionSwitches(SessionWatch watch) {
    auto* w = static_cast<Watch*>(watch);
    if (w == nullptr) return;
    SystemInput& d = systemInput();
    {
        MutexLock g(d.mutex);
        d.watches.erase(std::remove(d.watches.begin(), d.watches.end(), w), d.watches.end());
        // A switch not yet reported goes with its watch.
        d.queue.erase(std::remove_if(d.queue.begin(), d.queue.end(), [w](const Item& i) { return i.sessionSwitch == w; }),
                      d.queue.end());
    }
    delete w;
}

// Where no event of the system's own is at hand: a flag under a lock. Only the stand-in's
// hook signals it, and it sees no system keys.
namespace {
struct StandInEvent {
    Mutex mutex;
    std::condition_variable changed;
    bool signalled GUARDED_BY(mutex) = false;
};
}  // namespace

WakeEvent makeWakeEvent() {
    auto* e = new (std::nothrow) StandInEvent;
    if (e == nullptr) threadError = kNotEnoughResources;
    return e;
}

void signalWakeEvent(WakeEvent event) {
    auto* e = static_cast<StandInEvent*>(event);
    {
        MutexLock g(e->mutex);
        e->signalled = true;
    }
    e->changed.notify_one();
}

void waitWakeEvent(WakeEvent event) {
    auto* e = static_cast<StandInEvent*>(event);
    {
        UniqueLock lock(e->mutex);
        while (!e->signalled) e->changed.wait(lock.forWait());
        e->signalled = false;
    }
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    if (d.failNextWait) {
        d.failNextWait = false;
        throw std::bad_alloc();  // as a wait that ran out of memory: the tests' control
    }
}

void closeWakeEvent(WakeEvent event) { delete static_cast<StandInEvent*>(event); }

bool lockKeyToggled(int) { return false; }

}  // namespace remotevideo::platform
