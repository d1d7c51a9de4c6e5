// RMConnection's native methods: field lookup, connect and login.
#include <cstring>

#include "base/diag.h"
#include "base/guard.h"
#include "host/connection_entry.h"
#include "host/jni/jni_host.h"
#include "host/jni/jni_names.h"
#include "host/session.h"
#include "platform/memory.h"

using namespace remotevideo;

namespace {

jfieldID lookupField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (cls == nullptr) return nullptr;
    jfieldID id = env->GetFieldID(cls, name, signature);
    // A missing field is reported by the false result only, not as a Java exception.
    if (id == nullptr) env->ExceptionClear();
    return id;
}

// Missing covers a null Java field as well as characters the VM could not hand out; TooLong means
// the output was left untouched, not cut short.
enum class CopyResult { Ok, Missing, TooLong };

// Copies a String field's modified UTF-8 bytes into a NUL-terminated field of `size` bytes.
// The copy the VM hands out is wiped before it goes back when `secret` is set.
CopyResult copyStringField(JNIEnv* env, jobject obj, jfieldID field, char* out, size_t size, bool secret) {
    auto str = static_cast<jstring>(env->GetObjectField(obj, field));
    if (str == nullptr) return CopyResult::Missing;
    CopyResult result = CopyResult::Ok;
    jboolean isCopy = JNI_FALSE;
    const char* chars = env->GetStringUTFChars(str, &isCopy);
    if (chars == nullptr) {
        result = CopyResult::Missing;  // out of memory; an exception is pending for the host
    } else {
        size_t length = std::strlen(chars);
        // An equal length is already too long, because the terminating NUL needs a byte: a field
        // of 64 bytes takes at most 63.
        if (length >= size) {
            result = CopyResult::TooLong;
        } else {
            std::memcpy(out, chars, length);
            out[length] = '\0';
        }
        // Without a copy, chars points into the VM's own string storage, and wiping it would
        // change the Java String itself. The wipe has to come before the release, after which the
        // pointer is no longer valid.
        if (secret && isCopy == JNI_TRUE) platform::secureWipe(const_cast<char*>(chars), length);
        env->ReleaseStringUTFChars(str, chars);
    }
    env->DeleteLocalRef(str);
    return result;
}

// The limit is the longest length that fits, so callers pass the field size less one for the NUL.
bool reportCopy(CopyResult r, const char* entry, const char* field, int limit) {
    switch (r) {
        case CopyResult::Ok: return true;
        case CopyResult::Missing: diagOut("[%s] %s is missing\n", entry, field); return false;
        case CopyResult::TooLong: diagOut("[%s] %s is longer than %d bytes\n", entry, field, limit); return false;
    }
    return false;
}

}  // namespace

// All four lookups run even if an early one fails, and the result is true only when each was
// found. The IDs stay in the binding, where keepActive and checkValidUser test them for null
// before use.
RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(init)(JNIEnv* env, jobject, jclass params, jclass credentials) {
    return toJboolean(guarded("RMConnection.init", [&] {
        JniBinding& b = jniBinding();
        b.ipField = lookupField(env, params, "ip", "Ljava/lang/String;");
        b.portField = lookupField(env, params, "port", "I");
        b.userNameField = lookupField(env, credentials, "userName", "Ljava/lang/String;");
        b.passwdField = lookupField(env, credentials, "passwd", "Ljava/lang/String;");
        return b.ipField && b.portField && b.userNameField && b.passwdField;
    }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(keepActive)(JNIEnv* env, jobject, jobject params) {
    return toJboolean(guarded("keepActive", [&] {
        const JniBinding& b = jniBinding();
        if (b.ipField == nullptr || b.portField == nullptr || params == nullptr) {
            diagOut("[keepActive] no connection parameters (call RMConnection.init first)\n");
            return false;
        }
        // Asked before the Java fields are read, so a refused call does no copying.
        if (!entry::connectionMayBeReplaced()) return false;
        ConnectParams p;
        // The host name is not a secret, so the VM's copy is released without a wipe.
        if (!reportCopy(copyStringField(env, params, b.ipField, p.host, sizeof p.host, false), "keepActive", "ip",
                        ConnectParams::kHostSize - 1))
            return false;
        p.port = env->GetIntField(params, b.portField);
        return entry::keepActive(p);
    }, false));
}

RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(checkValidUser)(JNIEnv* env, jobject, jobject credentials) {
    // Declared outside the guarded call so that the wipe below reaches it on every way out,
    // including an early return or a caught exception.
    LoginRecord r;
    const bool ok = guarded("checkValidUser", [&] {
        const JniBinding& b = jniBinding();
        // One SessionUse spans the whole attempt: the check whether a login may be tried and the
        // login itself work on the same session.
        SessionUse use;
        if (b.userNameField == nullptr || b.passwdField == nullptr || credentials == nullptr) {
            diagOut("[checkValidUser] no credentials (call RMConnection.init first)\n");
            return false;
        }
        if (!entry::loginMayBeTried(use)) return false;
        // The chain stops at the first failure, so the login runs only with both fields complete.
        // If the password is too long, the user name already copied is still wiped below.
        return reportCopy(copyStringField(env, credentials, b.userNameField, r.userName, sizeof r.userName, true),
                          "checkValidUser", "userName", LoginRecord::kFieldSize - 1) &&
               reportCopy(copyStringField(env, credentials, b.passwdField, r.password, sizeof r.password, true),
                          "checkValidUser", "passwd", LoginRecord::kFieldSize - 1) &&
               entry::checkValidUser(use, r);
    }, false);
    platform::secureWipe(&r, sizeof r);
    return toJboolean(ok);
}
