#include "base/diag.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>

#include "base/failure.h"
#include "base/mutex.h"

namespace remotevideo {

namespace {

struct Queue {
    Mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> lines GUARDED_BY(lock);
    unsigned long dropped GUARDED_BY(lock) = 0;
};

std::atomic<bool> captured{false};
std::atomic<diag::Sink*> installed{nullptr};

// Held while a sink takes a line, so that setSink never returns while the old one is in use.
Mutex& sinkLock() {
    static Mutex* const m = new Mutex;
    return *m;
}

Queue& queue() {
    // Never destroyed: a host thread may print while the process exits.
    static Queue* const q = new Queue;
    return *q;
}

// The line without the line breaks it ends in (a reason text brings one of its own).
std::string trimmed(const char* text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

bool enqueue(const char* text) noexcept {
    try {
        Queue& q = queue();
        std::string line = trimmed(text);
        MutexLock lock(q.lock);
        if (q.lines.size() >= diag::kQueueLines) {
            ++q.dropped;
        } else {
            q.lines.push_back(std::move(line));
        }
        q.arrived.notify_one();
        return true;
    } catch (...) {
        return false;  // no memory for the queue: the line is printed instead
    }
}

// Formats on the stack (a longer line is cut there), tells the set-up call in progress of
// it, then queues or prints it. Allocates nothing on the printing path, so that the line of
// an allocation failure still comes out.
void emit(std::FILE* stream, const char* fmt, va_list ap) noexcept {
    char text[2048];
    std::vsnprintf(text, sizeof text, fmt, ap);
    failure::sawLine(text);
    if (captured.load(std::memory_order_acquire) && enqueue(text)) return;
    if (installed.load(std::memory_order_acquire) != nullptr) {
        MutexLock lock(sinkLock());
        diag::Sink* sink = installed.load(std::memory_order_acquire);
        if (sink != nullptr && sink->take(stream == stderr ? diag::Stream::err : diag::Stream::out, text)) return;
    }
    std::fputs(text, stream);
    std::fflush(stream);
}

}  // namespace

void diagOut(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(stdout, fmt, ap);
    va_end(ap);
}

void diagErr(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(stderr, fmt, ap);
    va_end(ap);
}

void diagCaught(const char* entry) noexcept {
    try {
        // Rethrows the exception being handled so the clauses below can sort it by type; with
        // none, this calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        diagOut("[%s] failed: out of memory\n", entry);
    } catch (...) {
        diagOut("[%s] failed\n", entry);
    }
}

namespace diag {

void captureLines(bool on) noexcept { captured.store(on, std::memory_order_release); }

bool capturing() noexcept { return captured.load(std::memory_order_acquire); }

Sink* setSink(Sink* sink) noexcept {
    MutexLock lock(sinkLock());
    return installed.exchange(sink, std::memory_order_acq_rel);
}

bool takeLine(std::string& line, int waitMillis) {
    Queue& q = queue();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis > 0 ? waitMillis : 0);
    UniqueLock lock(q.lock);
    while (q.lines.empty() && q.dropped == 0) {
        if (q.arrived.wait_until(lock.forWait(), deadline) == std::cv_status::timeout) break;
    }
    if (!q.lines.empty()) {
        line = std::move(q.lines.front());
        q.lines.pop_front();
        return true;
    }
    if (q.dropped == 0) return false;
    // Lines are dropped only while the queue is full: they came after every line queued.
    line = "[diagnostics] " + std::to_string(q.dropped) + " lines were dropped: the queue was full";
    q.dropped = 0;
    return true;
}

}  // namespace diag

}  // namespace remotevideo
