// The stand-in's system input, for the hook that runs where there is no Windows hook
// (keyboard_hook_standin.cpp) and for the tests' controls that feed it keys: one
// process-wide queue, and the hooks chained newest first.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <vector>

#include "base/mutex.h"
#include "platform/keyboard_hook.h"

namespace remotevideo::platform::standin {

enum class KeyFate { Swallowed, Passed, NotDelivered };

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
    KeyFate fate = KeyFate::NotDelivered;
};

// A thread that watches for session switches, as watchSessionSwitches set it up.
struct Watch {
    ThreadId thread;
    void (*onSwitch)(void*);
    void* arg;
};

struct Item {
    ThreadId target;                       // 0: a key event for the hooks
    std::shared_ptr<Delivery> delivery;    // set for key events
    const Watch* sessionSwitch = nullptr;  // set for a switch, which the target's pump reports to its watch
};

struct SystemInput {
    Mutex mutex;
    std::condition_variable changed;
    std::vector<Hook> hooks GUARDED_BY(mutex);  // newest first
    std::vector<Watch*> watches GUARDED_BY(mutex);
    std::deque<Item> queue GUARDED_BY(mutex);
    int nextHookId GUARDED_BY(mutex) = 1;
    uint32_t failNext GUARDED_BY(mutex) = 0;
    bool failNextWait GUARDED_BY(mutex) = false;  // the next waitWakeEvent throws once it is woken
};

SystemInput& systemInput();

}  // namespace remotevideo::platform::standin
