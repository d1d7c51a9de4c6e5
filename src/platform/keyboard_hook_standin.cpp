// The stand-in for systems without the Windows hook: one process-wide input queue that
// tests feed, and thread messages for waking a loop. Hooks run on whichever thread pumps,
// newest first, as the system chains them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keyboard_hook.h"

namespace remotevideo::platform {

namespace {

struct Hook {
    int id;
    KeyboardHookProc proc;
};

// One fed key event on its way through the chain.
struct Delivery {
    uintptr_t message;
    uint32_t virtualKey;
    std::vector<Hook> chain;  // newest first, as installed when the event was taken
    bool reachedSystem = false;
    bool done = false;
    standin::KeyFate fate = standin::KeyFate::NotDelivered;
};

struct Item {
    ThreadId target;                     // 0: a key event for the hooks
    std::shared_ptr<Delivery> delivery;  // set for key events
};

struct SystemInput {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Hook> hooks;  // newest first
    std::deque<Item> queue;
    int nextHookId = 1;
    uint32_t failNext = 0;
};

SystemInput& systemInput() {
    static SystemInput* const d = new SystemInput;
    return *d;
}

thread_local uint32_t threadError = 0;
std::atomic<ThreadId> lastThreadId{0};

constexpr uint32_t kInvalidHookHandle = 1404;  // the error number Windows gives for it
constexpr uint32_t kNotEnoughResources = 8;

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
    std::lock_guard<std::mutex> g(d.mutex);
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
    std::lock_guard<std::mutex> g(d.mutex);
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
    std::unique_lock<std::mutex> lock(d.mutex);
    for (;;) {
        d.changed.wait(lock, [&] {
            return std::any_of(d.queue.begin(), d.queue.end(),
                               [me](const Item& i) { return i.target == 0 || i.target == me; });
        });
        auto it = std::find_if(d.queue.begin(), d.queue.end(),
                               [me](const Item& i) { return i.target == 0 || i.target == me; });
        Item item = *it;
        d.queue.erase(it);
        if (item.target == me) return 1;  // a thread message: the wait ends
        // A key event: the hooks run inside the wait, which goes on afterwards.
        Delivery& delivery = *item.delivery;
        delivery.chain = d.hooks;
        lock.unlock();
        runHooks(delivery);
        lock.lock();
        delivery.fate = delivery.reachedSystem ? standin::KeyFate::Passed : standin::KeyFate::Swallowed;
        delivery.done = true;
        d.changed.notify_all();
    }
}

ThreadId currentThread() {
    thread_local const ThreadId id = ++lastThreadId;
    return id;
}

bool wakeKeyboardLoop(ThreadId thread) {
    SystemInput& d = systemInput();
    {
        std::lock_guard<std::mutex> g(d.mutex);
        d.queue.push_back(Item{thread, nullptr});
    }
    d.changed.notify_all();
    return true;
}

bool lockKeyToggled(int) { return false; }

namespace standin {

KeyFate feedKey(uintptr_t message, uint32_t virtualKey, int waitMillis) {
    SystemInput& d = systemInput();
    auto delivery = std::make_shared<Delivery>();
    delivery->message = message;
    delivery->virtualKey = virtualKey;
    std::unique_lock<std::mutex> lock(d.mutex);
    if (d.hooks.empty()) return KeyFate::Passed;
    d.queue.push_back(Item{0, delivery});
    d.changed.notify_all();
    if (!d.changed.wait_for(lock, std::chrono::milliseconds(waitMillis), [&] { return delivery->done; })) {
        // Nobody pumped: the system gives up on the hooks, and the key is not ours to count.
        auto it = std::find_if(d.queue.begin(), d.queue.end(),
                               [&](const Item& i) { return i.delivery == delivery; });
        if (it != d.queue.end()) {
            d.queue.erase(it);
            return KeyFate::NotDelivered;
        }
        d.changed.wait(lock, [&] { return delivery->done; });  // taken just now: let it finish
    }
    return delivery->fate;
}

void failNextInstall(uint32_t error) {
    SystemInput& d = systemInput();
    std::lock_guard<std::mutex> g(d.mutex);
    d.failNext = error;
}

int installedHooks() {
    SystemInput& d = systemInput();
    std::lock_guard<std::mutex> g(d.mutex);
    return static_cast<int>(d.hooks.size());
}

}  // namespace standin

}  // namespace remotevideo::platform
