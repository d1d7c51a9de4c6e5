/*
 * Carries calls from native code to the host's Java objects and manages the references and thread
 * attachments they need. There are two routes. JniHostEvents goes through callAttached, which
 * attaches the current thread when necessary; JniPumpHost uses the environment of the entry point
 * it was made for. Both take method ids from the one JniBinding and skip a callback that has no id
 * or would run under a pending exception. An exception set aside around the monitor silences the
 * pump's later callbacks and is thrown again at the end.
 */
#include "host/jni/jni_host.h"

#include <algorithm>
#include <mutex>

#include "base/diag.h"
#include "host/session.h"
#include "video/decoder.h"

// The kit's version in the file itself, for whoever holds only the library:
// `strings libremotevideo.so | grep remotevideo-version`.
extern "C" __attribute__((used)) const char remotevideoVersion[] = "remotevideo-version " RV_VERSION;

namespace remotevideo {

// Allocated once and never deleted, so no destructor runs at process exit while another thread may
// still be using the binding.
JniBinding& jniBinding() {
    static JniBinding* const instance = new JniBinding;
    return *instance;
}

// Keeps the VM and not the environment: a JNIEnv is valid on its own thread only, and the
// reference may be dropped on another.
GlobalRef::GlobalRef(JNIEnv* env, jobject object) {
    if (object == nullptr) return;
    env->GetJavaVM(&vm_);
    ref_ = env->NewGlobalRef(object);
}

// Takes over a global reference that already exists, without making a second one. The result
// deletes it, so the caller must not.
GlobalRef GlobalRef::adopt(JavaVM* vm, jobject global) {
    GlobalRef r;
    r.vm_ = vm;
    r.ref_ = global;
    return r;
}

// The reference held so far is deleted first. Without the self check, a move onto itself would
// delete the very reference it should keep.
GlobalRef& GlobalRef::operator=(GlobalRef&& other) noexcept {
    if (this != &other) {
        reset();
        vm_ = other.vm_;
        ref_ = other.release();
    }
    return *this;
}

// Works from any thread, attaching it for the deletion if need be.
void GlobalRef::reset() noexcept {
    const jobject ref = release();
    if (ref == nullptr || vm_ == nullptr) return;
    AttachedEnv env(vm_);
    if (env.get() != nullptr) env.get()->DeleteGlobalRef(ref);
}

// Attaches only a thread the VM does not know yet. The environment stays null when there is no VM
// or the attachment fails, so users must test get() first.
AttachedEnv::AttachedEnv(JavaVM* vm) : vm_(vm) {
    if (vm_ == nullptr) return;
    void* env = nullptr;
    const jint rc = vm_->GetEnv(&env, JNI_VERSION_1_6);
    if (rc == JNI_OK) {
        env_ = static_cast<JNIEnv*>(env);
    } else if (rc == JNI_EDETACHED && vm_->AttachCurrentThread(&env, nullptr) == JNI_OK) {
        env_ = static_cast<JNIEnv*>(env);
        attached_ = true;
    }
}

AttachedEnv::~AttachedEnv() {
    // Only the object that attached the thread detaches it. A nested one, or one on a Java thread,
    // found the environment in place and must leave it to its owner.
    if (attached_) vm_->DetachCurrentThread();
}

namespace {

// The environment for an attached callback, or null when it must not be made.
template <typename Call>
void callAttached(jmethodID method, Call call) {
    JniBinding& s = jniBinding();
    // A destory that comes meanwhile releases the reference only when this call has left.
    const jobject viewer = s.viewer.load();
    if (method == nullptr || viewer == nullptr) return;
    AttachedEnv env(s.javaVM);
    // JNI forbids calling a Java method while an exception is pending, so the callback is dropped
    // in that case.
    if (env.get() == nullptr || env.get()->ExceptionCheck()) return;
    call(env.get(), viewer);
}

// `two` picks the Java signature: (int, int, byte[]) when set, otherwise (int, byte[]) with b
// ignored. It must match the method id, as the variadic call checks nothing.
void callWithBytes(jmethodID method, const uint8_t* data, jsize length, int32_t a, int32_t b, bool two) {
    callAttached(method, [&](JNIEnv* env, jobject viewer) {
        jbyteArray array = env->NewByteArray(length);
        if (array == nullptr) return;  // out of memory: the exception stays pending
        env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(data));
        if (two) {
            env->CallVoidMethod(viewer, method, a, b, array);
        } else {
            env->CallVoidMethod(viewer, method, a, array);
        }
        // What the host threw stays pending for it; the check is what JNI asks for.
        (void)env->ExceptionCheck();
        // A thread that stays attached may not return to Java for long, and local references would
        // pile up until then.
        env->DeleteLocalRef(array);
    });
}

}  // namespace

void JniHostEvents::addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
    const jmethodID m = jniBinding().callbacks.addClipBounds;
    callAttached(m, [&](JNIEnv* env, jobject viewer) {
        env->CallVoidMethod(viewer, m, x, y, width, height);
        (void)env->ExceptionCheck();
    });
}

void JniHostEvents::setViewerConfig(int32_t type, const uint8_t data[4]) {
    callWithBytes(jniBinding().callbacks.setViewerConfig, data, 4, type, 0, false);
}

void JniHostEvents::privilegeCtrl(int32_t first, int32_t second, const uint8_t data[256]) {
    callWithBytes(jniBinding().callbacks.privilegeCtrl, data, 256, first, second, true);
}

void JniHostEvents::screenUILangConf(int32_t language) {
    const jmethodID m = jniBinding().callbacks.getScreenUILangConf;
    callAttached(m, [&](JNIEnv* env, jobject viewer) {
        env->CallVoidMethod(viewer, m, language);
        (void)env->ExceptionCheck();
    });
}

// True means that the call was made, even if the callback threw. Unlike the other events, the
// exception is cleared here and does not reach the host.
bool JniHostEvents::genKeyEvent(int32_t first, int32_t down) {
    const jmethodID m = jniBinding().callbacks.genKeyEvent;
    bool made = false;
    callAttached(m, [&](JNIEnv* env, jobject viewer) {
        env->CallVoidMethod(viewer, m, first, down);
        made = true;
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            diagOut("[genKeyEvent] the host's callback threw; its exception is cleared\n");
        }
    });
    return made;
}

// A look ahead without attaching. The viewer may still go before the call, so genKeyEvent's own
// result is the one that counts.
bool JniHostEvents::canGenKeyEvent() {
    const JniBinding& s = jniBinding();
    return s.callbacks.genKeyEvent != nullptr && s.viewer.load() != nullptr && s.javaVM != nullptr;
}

SetAsideException::~SetAsideException() {
    if (held_ == nullptr) return;
    // One that came after it gives way: the host sees the first thing that went wrong.
    if (env_->ExceptionCheck()) env_->ExceptionClear();
    // Pending again from here, the exception surfaces in Java when the native method returns.
    env_->Throw(held_);
    env_->DeleteLocalRef(held_);
}

// Keeps the first exception and drops later ones. The environment is clean afterwards, so JNI
// calls work again.
void SetAsideException::take() {
    if (!env_->ExceptionCheck()) return;
    jthrowable pending = env_->ExceptionOccurred();
    env_->ExceptionClear();
    if (held_ == nullptr) {
        held_ = pending;
    } else {
        env_->DeleteLocalRef(pending);
    }
}

void JniPumpHost::changeResolution(int32_t width, int32_t height) {
    const jmethodID m = jniBinding().callbacks.changeResolution;
    // held() is asked separately because an exception set aside no longer shows in ExceptionCheck.
    if (m == nullptr || hostThrew_.held() || env_->ExceptionCheck()) return;
    env_->CallVoidMethod(receiver_, m, width, height);
    (void)env_->ExceptionCheck();
}

void JniPumpHost::errorHandler(int32_t code) {
    const jmethodID m = jniBinding().callbacks.errorHandler;
    if (m == nullptr || hostThrew_.held() || env_->ExceptionCheck()) return;
    env_->CallVoidMethod(receiver_, m, code);
    (void)env_->ExceptionCheck();
}

// False tells the pump to make no further addClipBounds call for this frame. That covers a missing
// method or viewer as well as an exception, which is left pending.
template <typename Call>
bool JniPumpHost::callViewer(jmethodID method, Call call) {
    JniBinding& s = jniBinding();
    const jobject viewer = s.viewer.load();
    if (method == nullptr || viewer == nullptr) return false;
    if (hostThrew_.held() || env_->ExceptionCheck()) return false;
    // The entry point's thread is a host thread, so this attachment is the existing one.
    AttachedEnv env(s.javaVM);
    if (env.get() == nullptr) return false;
    if (!call(env.get(), viewer)) return false;
    return !env.get()->ExceptionCheck();
}

bool JniPumpHost::addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
    const jmethodID m = jniBinding().callbacks.addClipBounds;
    return callViewer(m, [&](JNIEnv* env, jobject viewer) {
        env->CallVoidMethod(viewer, m, x, y, width, height);
        return true;
    });
}

// Both the method and the array are needed; otherwise the pump falls back to one addClipBounds per
// area.
bool JniPumpHost::takesClipList() const {
    const JniBinding& s = jniBinding();
    return s.callbacks.addClipBoundsList != nullptr && s.clipList.load() != nullptr;
}

bool JniPumpHost::addClipBoundsList(std::span<const UpdateRect> rects) {
    const jmethodID m = jniBinding().callbacks.addClipBoundsList;
    const jintArray array = jniBinding().clipList.load();
    if (array == nullptr) return false;
    return callViewer(m, [&](JNIEnv* env, jobject viewer) {
        // Each area takes four ints, so an array of 1024 holds 256: of 300 areas the first 256 are
        // passed, of 10 all.
        const auto n =
            static_cast<int32_t>(std::min<size_t>(rects.size(), static_cast<size_t>(env->GetArrayLength(array) / 4)));
        // Written in place: no copy beside the array, and no JNI call until it is released.
        auto* out = static_cast<jint*>(env->GetPrimitiveArrayCritical(array, nullptr));
        if (out == nullptr) return false;  // out of memory: the exception stays pending
        for (int32_t i = 0; i < n; ++i) {
            out[4 * i] = rects[i].x;
            out[4 * i + 1] = rects[i].y;
            out[4 * i + 2] = rects[i].w;
            out[4 * i + 3] = rects[i].h;
        }
        // Mode 0 writes back a copy, if the VM made one, and ends the critical section, which must
        // be over before the Java call below.
        env->ReleasePrimitiveArrayCritical(array, out, 0);
        // Entries past n may be left from an earlier frame, so the host has to go by the count.
        env->CallVoidMethod(viewer, m, array, static_cast<jint>(n));
        return true;
    });
}

void JniPumpHost::enterMonitor() {
    // A local reference of its own: an init on another thread may replace the session's
    // reference, and the exit must be on the object entered.
    hostThrew_.take();
    {
        // The lock keeps the session's reference from being replaced between reading it and making
        // the local one.
        MutexLock lock(session().useLock);
        const jobject buffer = jniBinding().hostFrameBuffer.get();
        monitor_ = buffer != nullptr ? env_->NewLocalRef(buffer) : nullptr;
    }
    // With no frame buffer there is nothing to lock, and the caller goes on without a monitor.
    if (monitor_ == nullptr) return;
    // Tries again until the monitor is held, setting aside whatever a failed attempt threw.
    while (env_->MonitorEnter(monitor_) != JNI_OK) {
        hostThrew_.take();
    }
}

void JniPumpHost::exitMonitor() {
    if (monitor_ == nullptr) return;
    while (env_->MonitorExit(monitor_) != JNI_OK) {
        hostThrew_.take();
    }
    // One pump call can enter the monitor several times, so each reference goes at once. The null
    // makes an exit without an entry do nothing.
    env_->DeleteLocalRef(monitor_);
    monitor_ = nullptr;
}

}  // namespace remotevideo
