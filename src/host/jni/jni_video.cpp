// RemoteVideo's native methods: viewer set-up and tear-down, the frame pump and the
// screen's settings. No C++ exception leaves an entry point.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/diag.h"
#include "base/failure.h"
#include "base/guard.h"
#include "base/utf16.h"
#include "host/desktop.h"
#include "host/frame_pump.h"
#include "host/jni/jni_host.h"
#include "host/jni/jni_names.h"
#include "host/recording.h"
#include "host/session.h"
#include "host/viewer.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "video/decoder.h"

using namespace remotevideo;

namespace {

JniHostEvents hostEvents;

RFBProtocol* boundProtocol(const SessionUse& use) {
    return use.connection() != nullptr ? static_cast<RFBProtocol*>(use.connection()->getProtocol()) : nullptr;
}

RFBScreen* boundScreen(const SessionUse& use) {
    return use.desktop() != nullptr ? static_cast<RFBScreen*>(use.desktop()->screen.get()) : nullptr;
}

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

// Replaces a kept global buffer reference; the buffer's address and capacity go to `out`.
void bindBuffer(JNIEnv* env, jobject buffer, jobject& ref, uint8_t*& address, int64_t& capacity) {
    if (ref != nullptr) env->DeleteGlobalRef(ref);
    ref = buffer != nullptr ? env->NewGlobalRef(buffer) : nullptr;
    address = ref != nullptr ? static_cast<uint8_t*>(env->GetDirectBufferAddress(ref)) : nullptr;
    const jlong size = address != nullptr ? env->GetDirectBufferCapacity(ref) : 0;
    capacity = size > 0 ? size : 0;
}

bool initViewer(JNIEnv* env, jobject self, jclass viewerClass, jobject frameBuffer, jobject cursorBuffer) {
    SessionUse use;
    const ViewerSetUp claim(use);
    if (!claim) {
        if (claim.secondViewer()) {
            // One session per process: a second viewer is a mistake of the host's, which it
            // should not be able to overlook.
            jclass refused = env->FindClass("java/lang/IllegalStateException");
            if (refused != nullptr) {
                env->ThrowNew(refused,
                              "one session per process: a viewer is already set up (RemoteVideo.destory ends it)");
            }
        }
        return false;
    }

    JniBinding& b = jniBinding();
    b.viewer.store(env->NewGlobalRef(self));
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
        std::lock_guard<std::mutex> lock(session().useLock);
        bindBuffer(env, frameBuffer, b.hostFrameBuffer, buffers.frame, buffers.frameCapacity);
    }
    bindBuffer(env, cursorBuffer, b.hostCursorBuffer, buffers.cursor, buffers.cursorCapacity);
    // What the host throws in setViewerConfig stays pending and reaches it when init
    // returns; no JNI call follows the callback.
    return setUpViewer(use, &hostEvents, buffers);
}

// Deletes the viewer's reference that init took, when the release comes.
void destroyViewer() {
    JniBinding& b = jniBinding();
    const jobject viewer = b.viewer.exchange(nullptr);
    JavaVM* vm = b.javaVM;
    tearDownViewer([viewer, vm] {
        if (viewer == nullptr || vm == nullptr) return;
        // Every caller is a host thread inside an entry point.
        void* env = nullptr;
        if (vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) static_cast<JNIEnv*>(env)->DeleteGlobalRef(viewer);
    });
}

}  // namespace

RV_EXPORT void JNICALL RV_JNI_VIDEO(init)(JNIEnv* env, jobject self, jclass viewerClass, jobject frameBuffer,
                                          jobject cursorBuffer) {
    failure::Scope scope("RemoteVideo.init");
    scope.finish(guarded("RemoteVideo.init", [&] { return initViewer(env, self, viewerClass, frameBuffer, cursorBuffer); },
                         false));
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(destory)(JNIEnv*, jobject) {
    guardedVoid("RemoteVideo.destory", [] { destroyViewer(); });
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(runImage)(JNIEnv* env, jobject self) {
    return toJboolean(guarded("runImage()", [&] {
        JniPumpHost host(env, self);
        return runImage(host);
    }, false));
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
    return guarded("getFPS()", [] { return session().frameCount.load(std::memory_order_relaxed); }, 0);
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(resetFPS)(JNIEnv*, jobject) {
    guardedVoid("resetFPS()", [] { session().frameCount.store(0, std::memory_order_relaxed); });
}

namespace {

// One field of a copy of the screen's info; 0 (and a line) without a viewer.
jint screenInfoField(const char* entry, int32_t ScreenInfo::*field) {
    SessionUse use;
    RFBScreen* screen = boundScreen(use);
    if (screen == nullptr) {
        diagOut("[%s] the viewer is not initialised\n", entry);
        return 0;
    }
    ScreenInfo info;
    return screen->getScreenInfo(info).*field;
}

}  // namespace

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getScreenLevel)(JNIEnv*, jobject) {
    return guarded("getScreenLevel()", [] { return screenInfoField("getScreenLevel()", &ScreenInfo::level); }, 0);
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getScreenMode)(JNIEnv*, jobject) {
    return guarded("getScreenMode()", [] { return screenInfoField("getScreenMode()", &ScreenInfo::mode); }, 0);
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getPlatVer)(JNIEnv*, jobject) {
    return guarded("getPlatVer()", [] { return session().platformVersion.load(std::memory_order_relaxed); }, 0);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(sendKeepAliveAck)(JNIEnv*, jobject) {
    return toJboolean(guarded("sendKeepAliveAck()", [] {
        SessionUse use;
        RFBProtocol* protocol = boundProtocol(use);
        if (protocol == nullptr) {
            diagOut("[sendKeepAliveAck()] no connection\n");
            return false;
        }
        return protocol->sendKeepAliveAck(1);
    }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(setScreenUILang)(JNIEnv*, jobject, jint language) {
    return toJboolean(guarded("setScreenUILang()", [&] {
        SessionUse use;
        RFBProtocol* protocol = boundProtocol(use);
        if (protocol == nullptr) {
            diagOut("[setScreenUILang()] no connection\n");
            return false;
        }
        return protocol->setScreenUILang(language);
    }, false));
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(getScreenUILang)(JNIEnv*, jobject) {
    guardedVoid("getScreenUILang()", [] {
        SessionUse use;
        RFBProtocol* protocol = boundProtocol(use);
        if (protocol == nullptr) {
            diagOut("[getScreenUILang()] no connection\n");
            return;
        }
        protocol->getScreenUILang();
    });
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
    const bool ok = guarded(entry, [&] {
        const std::optional<std::string> name = utf16ToUtf8(chars, static_cast<size_t>(length));
        if (!name || name->find('\0') != std::string::npos) {
            diagOut("[%s] the path is not a file name\n", entry);
            return false;
        }
        return action(name->c_str());
    }, false);
    env->ReleaseStringChars(path, chars);
    return toJboolean(ok);
}

}  // namespace

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingStartCapture)(JNIEnv* env, jobject, jstring path) {
    return withPath(env, path, "screenRecordingStartCapture()", recording::startCapture);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingStopCapture)(JNIEnv*, jobject) {
    return toJboolean(guarded("screenRecordingStopCapture()", [] { return recording::stopCapture(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingLoad)(JNIEnv* env, jobject, jstring path) {
    return withPath(env, path, "screenRecordingLoad()", recording::load);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingUnload)(JNIEnv*, jobject) {
    return toJboolean(guarded("screenRecordingUnload()", [] { return recording::unload(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingStop)(JNIEnv*, jobject) {
    return toJboolean(guarded("screenRecordingStop()", [] { return recording::stop(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingWholeFrameInterval)(JNIEnv*, jobject, jint seconds) {
    return toJboolean(guarded("screenRecordingWholeFrameInterval()",
                              [seconds] { return recording::setWholeFrameInterval(seconds); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(screenRecordingSeek)(JNIEnv*, jobject, jlong offset) {
    return toJboolean(guarded("screenRecordingSeek()", [offset] { return recording::seek(offset); }, false));
}
