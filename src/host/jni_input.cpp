// RemoteVideo's native methods for keyboard, mouse, privilege control and the local
// keyboard capture. They reach the components through the session's Desktop.
#include <algorithm>

#include "host/desktop.h"
#include "host/input_entry.h"
#include "host/jni_names.h"
#include "host/session.h"
#include "input/key_capture.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "session/privilege.h"

using namespace remotevideo;

namespace {

// Gives null when no viewer is set up; the entry function is still called with that null and
// settles the result. The pointer is borrowed from the Desktop and must not be kept longer than
// `use` lives.
RMKeyboard* keyboard(const SessionUse& use) {
    Desktop* d = use.desktop();
    return d ? d->keyboard.get() : nullptr;
}

RMMouse* mouse(const SessionUse& use) {
    Desktop* d = use.desktop();
    return d ? d->mouse.get() : nullptr;
}

RMPrivilege* privilege(const SessionUse& use) {
    Desktop* d = use.desktop();
    return d ? d->privilege.get() : nullptr;
}

jboolean result(bool ok) { return ok ? JNI_TRUE : JNI_FALSE; }

}  // namespace

// The entry functions catch what the components throw; the outer catches are for what
// may still come from the standard library, so that nothing reaches the JVM.

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(keyboardAction)(JNIEnv*, jobject, jint virtualKey, jint keyCode,
                                                        jint extended, jint down) {
    try {
        // Has to outlive the call below: while it exists, a closeViewer on another thread finds
        // uses above zero and queues the Desktop instead of deleting it under the keyboard.
        SessionUse use;
        return result(entry::keyboardAction(keyboard(use), virtualKey, keyCode, extended, down));
    } catch (...) {
        return JNI_FALSE;
    }
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(mouseAction)(JNIEnv*, jobject, jint x, jint y, jint buttons, jint wheel) {
    try {
        SessionUse use;
        return result(entry::mouseAction(mouse(use), x, y, buttons, wheel));
    } catch (...) {
        return JNI_FALSE;
    }
}

RV_EXPORT jint JNICALL RV_JNI_VIDEO(getMouseMode)(JNIEnv*, jobject) {
    try {
        SessionUse use;
        return entry::getMouseMode(mouse(use));
    } catch (...) {
        return 0;
    }
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(setMouseMode)(JNIEnv*, jobject, jint mode) {
    try {
        SessionUse use;
        return result(entry::setMouseMode(mouse(use), mode));
    } catch (...) {
        return JNI_FALSE;
    }
}

// Opens no SessionUse because entry::syncMouse is handed no component of the Desktop.
RV_EXPORT void JNICALL RV_JNI_VIDEO(syncMouse)(JNIEnv*, jobject) { entry::syncMouse(); }

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(updateInfo)(JNIEnv*, jobject) {
    try {
        SessionUse use;
        return result(entry::updateInfo(mouse(use)));
    } catch (...) {
        return JNI_FALSE;
    }
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(hotPlug)(JNIEnv*, jobject) {
    try {
        SessionUse use;
        return result(entry::hotPlug(mouse(use)));
    } catch (...) {
        return JNI_FALSE;
    }
}

RV_EXPORT jboolean JNICALL RV_JNI_VIDEO(sendPrivilegeCtrl)(JNIEnv* env, jobject, jint code, jint, jbyteArray data) {
    try {
        SessionUse use;
        // Only the first 64 bytes are copied, and only from an array that has them.
        jbyte bytes[RFBPrivilege::kSentDataSize] = {};
        // Null and an empty array both give length 0 but stay distinct below: null goes on as a
        // null pointer, an empty array as a zeroed buffer.
        jsize length = data != nullptr ? env->GetArrayLength(data) : 0;
        // The length is tested first because GetByteArrayRegion raises
        // ArrayIndexOutOfBoundsException for a range the array does not cover. A 10-byte array is
        // therefore not read and the buffer stays zero; of a 100-byte array, bytes 0 to 63 are
        // taken.
        if (length >= RFBPrivilege::kSentDataSize) env->GetByteArrayRegion(data, 0, RFBPrivilege::kSentDataSize, bytes);
        // The length handed over is the array's own, 10 or 100 in those cases, while the buffer
        // has 64 bytes either way. It tells the callee how long the host's array was and is no
        // bound for reading the buffer.
        return result(entry::sendPrivilegeCtrl(privilege(use), code,
                                               data != nullptr ? reinterpret_cast<const uint8_t*>(bytes) : nullptr,
                                               static_cast<size_t>(std::max<jsize>(length, 0))));
    } catch (...) {
        return JNI_FALSE;
    }
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(doCatch)(JNIEnv*, jobject, jint on) { setKeyCapture(on); }

// No SessionUse is opened here, so however long the loop runs, this entry point does not hold the
// use count up and delay the release of a closed viewer. A throw ends the loop, and the host sees
// an ordinary return.
RV_EXPORT void JNICALL RV_JNI_VIDEO(catchLoop)(JNIEnv*, jobject) {
    try {
        runKeyCaptureLoop();
    } catch (...) {
    }
}

RV_EXPORT void JNICALL RV_JNI_VIDEO(stopCatch)(JNIEnv*, jobject) {
    try {
        stopKeyCapture();
    } catch (...) {
    }
}
