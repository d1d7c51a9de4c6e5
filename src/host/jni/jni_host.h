// Calls into the host: callbacks on the entry point's own environment, and callbacks
// on an environment obtained by attaching the calling thread.
#pragma once

#include <jni.h>

#include <atomic>

#include "base/host_events.h"
#include "host/frame_pump.h"

namespace remotevideo {

// A global reference of the library's own, deleted when it goes or is replaced. The deletion
// is on the calling thread's environment (every caller is a host thread; another would be
// attached for it).
class GlobalRef {
public:
    GlobalRef() = default;
    // A new global reference to `object` (none for null).
    GlobalRef(JNIEnv* env, jobject object);
    // Takes over a global reference made before.
    static GlobalRef adopt(JavaVM* vm, jobject global);
    ~GlobalRef() { reset(); }
    GlobalRef(GlobalRef&& other) noexcept : vm_(other.vm_), ref_(other.release()) {}
    GlobalRef& operator=(GlobalRef&& other) noexcept;
    GlobalRef(const GlobalRef&) = delete;
    GlobalRef& operator=(const GlobalRef&) = delete;

    jobject get() const { return ref_; }
    // Hands the reference over; this one holds none after.
    jobject release() noexcept {
        const jobject ref = ref_;
        ref_ = nullptr;
        return ref;
    }
    void reset() noexcept;

private:
    JavaVM* vm_ = nullptr;
    jobject ref_ = nullptr;
};

// What the JNI layer keeps of the host beside the session record: the IDs looked up by
// RMConnection.init and RemoteVideo.init, and the references init takes. viewer, a global
// reference that RemoteVideo.destory takes out into a GlobalRef for the release, goes null
// then, which a callback in flight may meet; hostFrameBuffer is guarded by the session's
// useLock.
struct JniBinding {
    jfieldID ipField = nullptr;
    jfieldID portField = nullptr;
    jfieldID userNameField = nullptr;
    jfieldID passwdField = nullptr;

    JavaVM* javaVM = nullptr;
    std::atomic<jobject> viewer{nullptr};
    struct Callbacks {
        jmethodID changeResolution = nullptr;
        jmethodID errorHandler = nullptr;
        jmethodID genKeyEvent = nullptr;
        jmethodID privilegeCtrl = nullptr;
        jmethodID setViewerConfig = nullptr;
        jmethodID addClipBounds = nullptr;
        jmethodID getScreenUILangConf = nullptr;
        // Optional: a frame's changed areas in one call, through clipList.
        jmethodID addClipBoundsList = nullptr;
    } callbacks;
    // The int array that addClipBoundsList gets, four ints an area for the whole update list:
    // a global reference made at the first init whose class has the method, kept for the
    // process (a runImage still in flight at destory may be filling it).
    std::atomic<jintArray> clipList{nullptr};
    GlobalRef hostFrameBuffer;
    GlobalRef hostCursorBuffer;
};

// Never destroyed, like the session record.
JniBinding& jniBinding();

// The calling thread's environment. A thread the virtual machine already knows (every
// host thread) keeps its attachment; only a thread attached here is detached again.
class AttachedEnv {
public:
    explicit AttachedEnv(JavaVM* vm);
    ~AttachedEnv();
    AttachedEnv(const AttachedEnv&) = delete;
    AttachedEnv& operator=(const AttachedEnv&) = delete;
    JNIEnv* get() const { return env_; }

private:
    JavaVM* vm_;
    JNIEnv* env_ = nullptr;
    bool attached_ = false;
};

// A Java exception that the host threw in a callback, set aside so that the entry point
// can go on with JNI calls that are not allowed while one is pending, and thrown again when
// the entry point returns (when this goes). The first one is kept; later ones are dropped.
class SetAsideException {
public:
    explicit SetAsideException(JNIEnv* env) : env_(env) {}
    ~SetAsideException();
    SetAsideException(const SetAsideException&) = delete;
    SetAsideException& operator=(const SetAsideException&) = delete;

    // Takes the pending exception, if any, and clears it.
    void take();
    bool held() const { return held_ != nullptr; }

private:
    JNIEnv* env_;
    jthrowable held_ = nullptr;
};

// The attached callbacks of the session's viewer. A callback that was not found is not
// called; nor is any while the thread has a Java exception pending.
class JniHostEvents final : public HostEvents {
public:
    void addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setViewerConfig(int32_t type, const uint8_t data[4]) override;
    void privilegeCtrl(int32_t first, int32_t second, const uint8_t data[256]) override;
    void screenUILangConf(int32_t language) override;
    // Clears what the host threw, with a line: the capture loop's thread makes one call
    // after another and returns to the host only when the loop ends.
    bool genKeyEvent(int32_t first, int32_t down) override;
    bool canGenKeyEvent() override;
};

// The frame pump's host: changeResolution and errorHandler on the entry point's receiver
// and environment, addClipBounds attached, the frame buffer's monitor.
class JniPumpHost final : public PumpHost {
public:
    JniPumpHost(JNIEnv* env, jobject receiver) : env_(env), receiver_(receiver) {}
    void changeResolution(int32_t width, int32_t height) override;
    void errorHandler(int32_t code) override;
    bool addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool takesClipList() const override;
    bool addClipBoundsList(std::span<const UpdateRect> rects) override;
    void enterMonitor() override;
    void exitMonitor() override;

private:
    // Makes an attached callback on the session's viewer; false when it was not made or threw.
    template <typename Call>
    bool callViewer(jmethodID method, Call call);

    JNIEnv* env_;
    jobject receiver_;
    jobject monitor_ = nullptr;  // the object entered, until its exit
    // Monitor calls are not allowed while an exception is pending.
    SetAsideException hostThrew_{env_};
};

}  // namespace remotevideo
