// RemoteVideo's native methods for keyboard, mouse, privilege control and the local
// keyboard capture: each converts its arguments and calls its entry in host/input_entry.h.
#include <algorithm>

#include "base/guard.h"
#include "host/input_entry.h"
#include "host/jni/jni_names.h"
#include "host/session.h"
#include "input/key_capture.h"
#include "session/privilege.h"

using namespace remotevideo;

// The entry functions catch what the components throw; the guard is for what may still
// come from the standard library, so that nothing reaches the JVM.

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(keyboardAction)(JNIEnv*, jobject, jint virtualKey, jint keyCode, jint extended,
                                                        jint down) {
    return toJboolean(guarded(
        "keyboardAction", [&] { return entry::keyboardAction(virtualKey, keyCode, extended, down); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(mouseAction)(JNIEnv*, jobject, jint x, jint y, jint buttons, jint wheel) {
    return toJboolean(guarded(
        "mouseAction", [&] { return entry::mouseAction(x, y, buttons, wheel); }, false));
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getMouseMode)(JNIEnv*, jobject) {
    return guarded(
        "getMouseMode", [] { return entry::getMouseMode(); }, 0);
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(setMouseMode)(JNIEnv*, jobject, jint mode) {
    return toJboolean(guarded(
        "setMouseMode", [&] { return entry::setMouseMode(mode); }, false));
}

// Needs no SessionUse, because it only sets a flag in the session record; the pointer is synced
// later, on the thread that calls runImage.
RV_EXPORT void JNICALL RV_JNI_VIDEO(syncMouse)(JNIEnv*, jobject) {
    guardedVoid("syncMouse", [] { entry::syncMouse(); });
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(updateInfo)(JNIEnv*, jobject) {
    return toJboolean(guarded(
        "updateInfo", [] { return entry::updateInfo(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(hotPlug)(JNIEnv*, jobject) {
    return toJboolean(guarded(
        "hotPlug", [] { return entry::hotPlug(); }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(sendPrivilegeCtrl)(JNIEnv* env, jobject, jint code, jint, jbyteArray data) {
    return toJboolean(guarded(
        "sendPrivilegeCtrl",
        [&] {
            // Only the first 64 bytes are copied, and only from an array that has them; a shorter
            // one is handed on as its length of zeros, which the entry refuses by that length.
            jbyte bytes[RFBPrivilege::kSentDataSize] = {};
            const jsize length = data != nullptr ? env->GetArrayLength(data) : 0;
            if (length >= RFBPrivilege::kSentDataSize) env->GetByteArrayRegion(data, 0, RFBPrivilege::kSentDataSize, bytes);
            const auto held = static_cast<size_t>(std::clamp<jsize>(length, 0, RFBPrivilege::kSentDataSize));
            return entry::sendPrivilegeCtrl(code, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes), held));
        },
        false));
}

// The capture state belongs to the session record and not to the Desktop, so these three calls
// look up no component.
RV_EXPORT void JNICALL RV_JNI_VIDEO(doCatch)(JNIEnv*, jobject, jint on) {
    guardedVoid("doCatch", [&] { setKeyCapture(session().capture, on); });
}

// The loop runs on the calling Java thread, which stays in this call until the loop ends; the host
// should give it a thread of its own.
RV_EXPORT void JNICALL RV_JNI_VIDEO(catchLoop)(JNIEnv*, jobject) {
    guardedVoid("catchLoop", [] { runKeyCaptureLoop(session().capture); });
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(stopCatch)(JNIEnv*, jobject) {
    guardedVoid("stopCatch", [] { stopKeyCapture(session().capture); });
}
