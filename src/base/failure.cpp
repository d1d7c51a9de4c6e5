#include "base/failure.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/mutex.h"

namespace remotevideo::failure {

namespace {

thread_local Scope* current = nullptr;

struct Last {
    Mutex lock;
    std::string line GUARDED_BY(lock);
};

Last& lastFailure() {
    static Last* const l = new Last;  // never destroyed, as the session
    return *l;
}

std::string format(const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    return text;
}

}  // namespace

Scope::Scope(const char* entry) : entry_(entry), outer_(current) { current = this; }

Scope::~Scope() { current = outer_; }

std::string Scope::line() const {
    std::string out = std::string("[") + entry_ + "] ";
    if (reason_.empty()) {
        if (!firstLine_.empty()) return firstLine_;
        return out + (peer_.empty() ? "" : peer_ + ": ") + "failed";
    }
    if (!peer_.empty()) out += peer_ + ": ";
    out += reason_;
    if (phase_ != nullptr) out += std::string(", ") + phase_;
    return out;
}

bool Scope::finish(bool ok) {
    Last& l = lastFailure();
    std::string text = ok ? std::string() : line();
    MutexLock lock(l.lock);
    l.line.swap(text);
    return ok;
}

void note(const char* fmt, ...) {
    if (current == nullptr || !current->reason_.empty()) return;
    va_list ap;
    va_start(ap, fmt);
    current->reason_ = format(fmt, ap);
    va_end(ap);
}

void overrule(const char* fmt, ...) {
    if (current == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    current->reason_ = format(fmt, ap);
    va_end(ap);
    current->phase_ = nullptr;
}

void setPeer(std::string peer) {
    if (current != nullptr) current->peer_ = std::move(peer);
}

void phase(const char* what) {
    if (current != nullptr) current->phase_ = what;
}

void sawLine(const char* line) noexcept {
    if (current == nullptr || !current->firstLine_.empty()) return;
    try {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        current->firstLine_ = std::move(text);
    } catch (...) {
        // no memory: the call's line is the plain one
    }
}

std::string last() {
    Last& l = lastFailure();
    MutexLock lock(l.lock);
    return l.line;
}

std::string printable(const void* bytes, size_t length, size_t maxBytes) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    for (size_t i = 0; i < length && i < maxBytes; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

}  // namespace remotevideo::failure
