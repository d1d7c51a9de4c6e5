// RemoteVideo's native methods: viewer set-up and tear-down, the frame pump and the
// screen's settings. No C++ exception leaves an entry point.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/diag.h"
#include "base/failure.h"
#include "base/guard.h"
#include "base/utf16.h"
#include "host/frame_pump.h"
#include "host/jni/jni_host.h"
#include "host/jni/jni_names.h"
#include "host/recording.h"
#include "host/session.h"
#include "host/video_entry.h"
#include "host/viewer.h"
#include "video/decoder.h"

using namespace remotevideo;

namespace {

JniHostEvents hostEvents;

jmethodID lookupMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (cls == nullptr) return nullptr;
    jmethodID id = env->GetMethodID(cls, name, signature);
    // A missing callback is never called; the lookup's exception is not the host's.
    if (id == nullptr) env->ExceptionClear();
    return id;
}

// The array of addClipBoundsList, made once for the process; false when there is no memory
// for it (the host then gets one addClipBounds an area).
bool makeClipList(JNIEnv* env) {
    JniBinding& s = jniBinding();
    if (s.clipList.load() != nullptr) return true;
    jintArray local = env->NewIntArray(4 * kUpdateListCapacity);
    if (local == nullptr) {
        env->ExceptionClear();  // the library's failure, not the host's
        return false;
    }
    s.clipList.store(static_cast<jintArray>(env->NewGlobalRef(local)));
    env->DeleteLocalRef(local);
    return s.clipList.load() != nullptr;
}

// Replaces a kept global buffer reference; returns the buffer's bytes (none when it is not
// a direct buffer).
std::span<uint8_t> bindBuffer(JNIEnv* env, jobject buffer, GlobalRef& ref) {
    ref = GlobalRef(env, buffer);
    auto* address = ref.get() != nullptr ? static_cast<uint8_t*>(env->GetDirectBufferAddress(ref.get())) : nullptr;
    const jlong size = address != nullptr ? env->GetDirectBufferCapacity(ref.get()) : 0;
    return size > 0 ? std::span<uint8_t>(address, static_cast<size_t>(size)) : std::span<uint8_t>();
}

// One session per process: a second viewer is a mistake of the host's, which it should not
// be able to overlook.
void refuseSecondViewer(JNIEnv* env) {
    jclass refused = env->FindClass("java/lang/IllegalStateException");
    if (refused != nullptr) {
        env->ThrowNew(refused, "one session per process: a viewer is already set up (RemoteVideo.destory ends it)");
    }
}

// What RemoteVideo.init takes of the host, under the set-up claim: the viewer's reference,
// its callbacks and its two buffers.
ViewerBuffers bindViewer(JNIEnv* env, jobject self, jclass viewerClass, jobject frameBuffer, jobject cursorBuffer) {
    JniBinding& b = jniBinding();
    b.viewer.store(GlobalRef(env, self).release());
    env->GetJavaVM(&b.javaVM);

    JniBinding::Callbacks& c = b.callbacks;
    c.changeResolution = lookupMethod(env, viewerClass, "changeResolution", "(II)V");
    c.errorHandler = lookupMethod(env, viewerClass, "errorHandler", "(I)V");
    c.genKeyEvent = lookupMethod(env, viewerClass, "genKeyEvent", "(II)V");
    c.privilegeCtrl = lookupMethod(env, viewerClass, "privilegeCtrl", "(II[B)V");
    c.setViewerConfig = lookupMethod(env, viewerClass, "setViewerConfig", "(I[B)V");
    c.addClipBounds = lookupMethod(env, viewerClass, "addClipBounds", "(IIII)V");
    c.getScreenUILangConf = lookupMethod(env, viewerClass, "getScreenUILangConf", "(I)V");
    c.addClipBoundsList = lookupMethod(env, viewerClass, "addClipBoundsList", "([II)V");
    if (c.addClipBoundsList != nullptr && !makeClipList(env)) c.addClipBoundsList = nullptr;
    if (c.changeResolution == nullptr || c.errorHandler == nullptr || c.privilegeCtrl == nullptr ||
        c.addClipBounds == nullptr) {
        diagOut("[RemoteVideo.init] initialisation failed: a host callback is missing\n");
    }

    ViewerBuffers buffers;
    {
        // The frame buffer is also the monitor that refresh and updateImage may be entering.
        MutexLock lock(session().useLock);
        buffers.frame = bindBuffer(env, frameBuffer, b.hostFrameBuffer);
    }
    buffers.cursor = bindBuffer(env, cursorBuffer, b.hostCursorBuffer);
    // What the host throws in setViewerConfig stays pending and reaches it when init
    // returns; no JNI call follows the callback.
    return buffers;
}

// Deletes the viewer's reference that init took, when the release comes.
void destroyViewer() {
    JniBinding& b = jniBinding();
    // Shared only because the release is a copyable function; it is the one owner.
    auto viewer = std::make_shared<GlobalRef>(GlobalRef::adopt(b.javaVM, b.viewer.exchange(nullptr)));
    tearDownViewer([viewer] { viewer->reset(); });
}

}  // namespace

RV_EXPORT void JNICALL RV_JNI_VIDEO(init)(JNIEnv* env, jobject self, jclass viewerClass, jobject frameBuffer,
                                          jobject cursorBuffer) {
    failure::Scope scope("RemoteVideo.init");
    scope.finish(guarded(
        "RemoteVideo.init",
        [&] {
            return entry::initViewer(
                &hostEvents, [&] { return bindViewer(env, self, viewerClass, frameBuffer, cursorBuffer); },
                [env] { refuseSecondViewer(env); });
        },
        false));
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(destory)(JNIEnv*, jobject) {
    guardedVoid("RemoteVideo.destory", [] { destroyViewer(); });
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(runImage)(JNIEnv* env, jobject self) {
    return toJboolean(guarded(
        "runImage()",
        [&] {
            JniPumpHost host(env, self);
            return runImage(host);
        },
        false));
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(updateImage)(JNIEnv* env, jobject self) {
    guardedVoid("updateImage()", [&] {
        JniPumpHost host(env, self);
        updateImage(host);
    });
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(refresh)(JNIEnv* env, jobject self) {
    guardedVoid("refresh()", [&] {
        JniPumpHost host(env, self);
        refresh(host);
    });
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(changeScreenInfo)(JNIEnv* env, jobject self, jint level, jint mode) {
    guardedVoid("changeScreenInfo()", [&] {
        JniPumpHost host(env, self);
        changeScreenInfo(host, level, mode);
    });
}

// Beyond the 33 of the host classes: the update requests kept in flight.
RV_EXPORT void JNICALL RV_JNI_VIDEO(setRequestsInFlight)(JNIEnv*, jobject, jint count) {
    guardedVoid("setRequestsInFlight()", [&] { setRequestsInFlight(count); });
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getFPS)(JNIEnv*, jobject) {
    return guarded(
        "getFPS()", [] { return entry::getFPS(); }, 0);
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(resetFPS)(JNIEnv*, jobject) {
    guardedVoid("resetFPS()", [] { entry::resetFPS(); });
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getScreenLevel)(JNIEnv*, jobject) {
    return guarded(
        "getScreenLevel()", [] { return entry::getScreenLevel(); }, 0);
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getScreenMode)(JNIEnv*, jobject) {
    return guarded(
        "getScreenMode()", [] { return entry::getScreenMode(); }, 0);
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getPlatVer)(JNIEnv*, jobject) {
    return guarded(
        "getPlatVer()", [] { return entry::getPlatVer(); }, 0);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(sendKeepAliveAck)(JNIEnv*, jobject) {
    return toJboolean(guarded(
        "sendKeepAliveAck()", [] { return entry::sendKeepAliveAck(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(setScreenUILang)(JNIEnv*, jobject, jint language) {
    return toJboolean(guarded(
        "setScreenUILang()", [&] { return entry::setScreenUILang(language); }, false));
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(getScreenUILang)(JNIEnv*, jobject) {
    guardedVoid("getScreenUILang()", [] { entry::getScreenUILang(); });
}

namespace {

// Runs a recording entry point on the path as UTF-8, from the String's UTF-16 characters:
// the JVM's modified UTF-8 is no file name on any system. A missing path is false, and so
// is one that names no file: an unpaired surrogate or a NUL, which would cut it short.
template <typename Action>
jboolean withPath(JNIEnv* env, jstring path, const char* entry, Action action) {
    if (path == nullptr) {
        diagOut("[%s] no path\n", entry);
        return JNI_FALSE;
    }
    const jsize length = env->GetStringLength(path);
    const jchar* chars = env->GetStringChars(path, nullptr);
    if (chars == nullptr) return JNI_FALSE;  // out of memory: the exception stays pending
    const bool ok = guarded(
        entry,
        [&] {
            const std::optional<std::string> name =
                utf16ToUtf8(std::span<const uint16_t>(chars, static_cast<size_t>(length)));
            if (!name || name->find('\0') != std::string::npos) {
                diagOut("[%s] the path is not a file name\n", entry);
                return false;
            }
            return action(name->c_str());
        },
        false);
    env->ReleaseStringChars(path, chars);
    return toJboolean(ok);
}

}  // namespace

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingStartCapture)(JNIEnv* env, jobject, jstring path) {
    return withPath(env, path, "screenRecordingStartCapture()", recording::startCapture);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingStopCapture)(JNIEnv*, jobject) {
    return toJboolean(guarded(
        "screenRecordingStopCapture()", [] { return recording::stopCapture(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingLoad)(JNIEnv* env, jobject, jstring path) {
    return withPath(env, path, "screenRecordingLoad()", recording::load);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingUnload)(JNIEnv*, jobject) {
    return toJboolean(guarded(
        "screenRecordingUnload()", [] { return recording::unload(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingStop)(JNIEnv*, jobject) {
    return toJboolean(guarded(
        "screenRecordingStop()", [] { return recording::stop(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingWholeFrameInterval)(JNIEnv*, jobject, jint seconds) {
    return toJboolean(guarded(
        "screenRecordingWholeFrameInterval()", [seconds] { return recording::setWholeFrameInterval(seconds); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingSeek)(JNIEnv*, jobject, jlong offset) {
    return toJboolean(guarded(
        "screenRecordingSeek()", [offset] { return recording::seek(offset); }, false));
}
