// RMConnection's native methods: field lookup, connect and login, and the class's own
// additions: why a set-up call failed, the socket wait, the diagnostic lines for the host.
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "base/failure.h"
#include "base/guard.h"
#include "base/utf16.h"
#include "host/connection_entry.h"
#include "host/jni/jni_host.h"
#include "host/jni/jni_names.h"
#include "host/session.h"
#include "platform/memory.h"

using namespace remotevideo;

namespace {

// Gives null for a missing class as well as for a missing field, and notes which of the two it
// was, so that init can simply test the ids.
jfieldID lookupField(JNIEnv* env, jclass cls, const char* name, const char* signature, const char* of) {
    if (cls == nullptr) {
        failure::note("no %s class", of);
        return nullptr;
    }
    jfieldID id = env->GetFieldID(cls, name, signature);
    // A missing field is reported by the false result only, not as a Java exception.
    if (id == nullptr) {
        // GetFieldID leaves its error pending, and the next GetFieldID may not be called while one
        // is. Clearing it lets init go on to the other fields.
        env->ExceptionClear();
        // The callers pass only "I" and the String signature, so the first letter is enough to
        // name the type.
        failure::note("the %s class has no field \"%s\" of type %s", of, name, signature[0] == 'I' ? "int" : "String");
    }
    return id;
}

// A line as a Java String.
jstring javaString(JNIEnv* env, const std::string& line) {
    // NewString takes UTF-16 units and a count, whereas NewStringUTF would want the JVM's modified
    // UTF-8, which differs from the plain kind for characters beyond U+FFFF.
    const std::vector<uint16_t> chars = utf8ToUtf16(line);
    return env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
}

// Missing stands for a null String and also for one whose characters the VM could not hand out. On
// either failure the destination stays as it was.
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
        // The length counts bytes, not characters, and the NUL needs one more. With a size of 64,
        // 63 bytes fit and 64 are TooLong; a value is refused whole rather than cut.
        if (length >= size) {
            result = CopyResult::TooLong;
        } else {
            std::memcpy(out, chars, length);
            out[length] = '\0';
        }
        // Without a copy the pointer leads into the String's own storage, and wiping that would
        // change the host's object. The wipe has to come before the release, after which the
        // memory is the VM's again.
        if (secret && isCopy == JNI_TRUE) platform::secureWipe(const_cast<char*>(chars), length);
        env->ReleaseStringUTFChars(str, chars);
    }
    env->DeleteLocalRef(str);
    return result;
}

// Turns a copy result into a bool for && chains, with a diagnostic line for a failure. The limit
// is the longest text that fits, so callers pass the field's size less one for the NUL.
bool reportCopy(CopyResult r, const char* entry, const char* field, int limit) {
    switch (r) {
        case CopyResult::Ok: return true;
        case CopyResult::Missing: diagOut("[%s] %s is missing\n", entry, field); return false;
        case CopyResult::TooLong: diagOut("[%s] %s is longer than %d bytes\n", entry, field, limit); return false;
    }
    return false;
}

}  // namespace

// Must run before keepActive and checkValidUser, which refuse to work while an id they need is
// null. All four lookups are made even when an early one fails, so each missing field gets its
// note.
RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(init)(JNIEnv* env, jobject, jclass params, jclass credentials) {
    failure::Scope scope("RMConnection.init");
    return toJboolean(scope.finish(guarded(
        "RMConnection.init",
        [&] {
            JniBinding& b = jniBinding();
            b.ipField = lookupField(env, params, "ip", "Ljava/lang/String;", "connection parameter");
            b.portField = lookupField(env, params, "port", "I", "connection parameter");
            b.userNameField = lookupField(env, credentials, "userName", "Ljava/lang/String;", "credentials");
            b.passwdField = lookupField(env, credentials, "passwd", "Ljava/lang/String;", "credentials");
            // Ids that were found stay stored even when the result is false.
            return b.ipField && b.portField && b.userNameField && b.passwdField;
        },
        false)));
}

// Checks run from the cheapest on: the ids, then whether a connection may be replaced at all, and
// only then are the Java fields read and the connect made.
RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(keepActive)(JNIEnv* env, jobject, jobject params) {
    failure::Scope scope("keepActive");
    return toJboolean(scope.finish(guarded(
        "keepActive",
        [&] {
            const JniBinding& b = jniBinding();
            if (b.ipField == nullptr || b.portField == nullptr || params == nullptr) {
                diagOut("[keepActive] no connection parameters (call RMConnection.init first)\n");
                return false;
            }
            if (!entry::connectionMayBeReplaced()) return false;
            ConnectParams p;
            // The address is no secret, so the VM's copy of it is not wiped.
            if (!reportCopy(copyStringField(env, params, b.ipField, p.host, sizeof p.host, false), "keepActive", "ip",
                            ConnectParams::kHostSize - 1))
                return false;
            p.port = env->GetIntField(params, b.portField);
            return entry::keepActive(p);
        },
        false)));
}

RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(checkValidUser)(JNIEnv* env, jobject, jobject credentials) {
    failure::Scope scope("checkValidUser");
    // Declared outside the guarded call so that the wipe below covers each way out of it: an early
    // return, a failed copy, or a failure that guarded turns into false.
    LoginRecord r;
    const bool ok = guarded(
        "checkValidUser",
        [&] {
            const JniBinding& b = jniBinding();
            // One use spans the whole login, and the same one goes to both the check and the login
            // itself.
            SessionUse use;
            if (b.userNameField == nullptr || b.passwdField == nullptr || credentials == nullptr) {
                diagOut("[checkValidUser] no credentials (call RMConnection.init first)\n");
                return false;
            }
            if (!entry::loginMayBeTried(use)) return false;
            // The chain stops at the first failure: a bad userName means the password is never
            // copied out of Java, and no login is tried unless both fields fit.
            return reportCopy(copyStringField(env, credentials, b.userNameField, r.userName, sizeof r.userName, true),
                              "checkValidUser", "userName", LoginRecord::kFieldSize - 1) &&
                   reportCopy(copyStringField(env, credentials, b.passwdField, r.password, sizeof r.password, true),
                              "checkValidUser", "passwd", LoginRecord::kFieldSize - 1) &&
                   entry::checkValidUser(use, r);
        },
        false);
    // Runs after success too, since the login has returned by now and the record still holds both
    // texts.
    platform::secureWipe(&r, sizeof r);
    return toJboolean(scope.finish(ok));
}

RV_EXPORT jstring JNICALL RV_JNI_CONNECTION(lastFailure)(JNIEnv* env, jclass) {
    return guarded(
        "lastFailure",
        [&] {
            const std::string line = failure::last();
            // Java gets null, not an empty String, when there is no failure to tell.
            return line.empty() ? jstring{nullptr} : javaString(env, line);
        },
        jstring{nullptr});
}

RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(setSocketWait)(JNIEnv*, jclass, jint millis) {
    return toJboolean(guarded(
        "setSocketWait", [&] { return entry::setSocketWait(millis); }, false));
}

RV_EXPORT void JNICALL RV_JNI_CONNECTION(captureDiagnostics)(JNIEnv*, jclass, jboolean on) {
    diag::captureLines(on == JNI_TRUE);
}

RV_EXPORT jstring JNICALL RV_JNI_CONNECTION(takeDiagnostic)(JNIEnv* env, jclass, jint waitMillis) {
    return guarded(
        "takeDiagnostic",
        [&] {
            // Null is returned when no line was taken. A wait of 90000 becomes 60000, while one of
            // 500 is passed on as it is.
            std::string line;
            // A wait beyond a minute is cut to one, so that the thread that takes the lines
            // comes back to the JVM now and then.
            if (!diag::takeLine(line, waitMillis < 60000 ? waitMillis : 60000)) return jstring{nullptr};
            return javaString(env, line);
        },
        jstring{nullptr});
}
