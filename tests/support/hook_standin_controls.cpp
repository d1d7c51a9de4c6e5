// The tests' controls of the keyboard-hook stand-in: keys fed as the system would feed them,
// and installs made to fail. Kept out of the library, which has no use for them.
#include "hook_standin_controls.h"

#include <algorithm>
#include <chrono>

#include "platform/keyboard_hook_standin.h"

namespace remotevideo::platform::standin {

KeyFate feedKey(uintptr_t message, uint32_t virtualKey, int waitMillis) {
    SystemInput& d = systemInput();
    auto delivery = std::make_shared<Delivery>();
    delivery->message = message;
    delivery->virtualKey = virtualKey;
    UniqueLock lock(d.mutex);
    if (d.hooks.empty()) return KeyFate::Passed;
    d.queue.push_back(Item{0, delivery});
    d.changed.notify_all();
    // Delivery's fields are written under the same lock, as the pumping thread hands it back.
    if (!d.changed.wait_for(lock.forWait(), std::chrono::milliseconds(waitMillis), [&] { return delivery->done; })) {
        // Nobody pumped: the system gives up on the hooks, and the key is not ours to count.
        auto it = std::find_if(d.queue.begin(), d.queue.end(), [&](const Item& i) { return i.delivery == delivery; });
        if (it != d.queue.end()) {
            d.queue.erase(it);
            return KeyFate::NotDelivered;
        }
        d.changed.wait(lock.forWait(), [&] { return delivery->done; });  // taken just now: let it finish
    }
    return delivery->fate;
}

void failNextInstall(uint32_t error) {
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    d.failNext = error;
}

void dropHooksSilently() {
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    d.hooks.clear();
}

void switchSession() {
    SystemInput& d = systemInput();
    {
        MutexLock g(d.mutex);
        for (const Watch* w : d.watches) d.queue.push_back(Item{w->thread, nullptr, w});
    }
    d.changed.notify_all();
}

void failNextWakeWait() {
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    d.failNextWait = true;
}

int installedHooks() {
    SystemInput& d = systemInput();
    MutexLock g(d.mutex);
    return static_cast<int>(d.hooks.size());
}

}  // namespace remotevideo::platform::standin
