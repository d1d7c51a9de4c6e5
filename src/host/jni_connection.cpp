// RMConnection's native methods: field lookup, connect and login.
#include <cstring>
#include <mutex>

#include "host/diag.h"
#include "host/jni_names.h"
#include "host/session.h"
#include "platform/memory.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"

using namespace remotevideo;

namespace {

// The exception that GetFieldID raises for a missing field must be gone before the next JNI call:
// init looks up four fields in a row, and JNI permits few calls while one is pending. A null class
// gives null without a lookup.
jfieldID lookupField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (cls == nullptr) return nullptr;
    jfieldID id = env->GetFieldID(cls, name, signature);
    // A missing field is reported by the false result only, not as a Java exception.
    if (id == nullptr) env->ExceptionClear();
    return id;
}

// Keeps the two refusals apart so that reportCopy can log which one it was. Only Ok means that the
// output holds a complete, NUL-terminated text; on the other two it is left untouched.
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
        // Modified UTF-8 writes U+0000 as two non-zero bytes, so strlen cannot stop early inside
        // the text.
        size_t length = std::strlen(chars);
        // The equal case is refused to keep a byte for the NUL: with a size of 24, 23 bytes fit
        // and the NUL lands in out[23], while 24 bytes are TooLong. Bytes count, not characters,
        // so 12 two-byte letters are already too many.
        if (length >= size) {
            result = CopyResult::TooLong;
        } else {
            std::memcpy(out, chars, length);
            out[length] = '\0';
        }
        // Without a copy, chars points at the VM's own storage and wiping would alter the String
        // itself. The wipe has to precede the release, after which the memory is the VM's again; a
        // TooLong value is wiped too.
        if (secret && isCopy == JNI_TRUE) platform::secureWipe(const_cast<char*>(chars), length);
        env->ReleaseStringUTFChars(str, chars);
    }
    // JNI allows DeleteLocalRef with an exception pending, so the out-of-memory path may come
    // through here.
    env->DeleteLocalRef(str);
    return result;
}

// The limit is the text's length without the NUL. Only the field's name is logged, not its value,
// since passwd is reported here as well.
bool reportCopy(CopyResult r, const char* entry, const char* field, int limit) {
    switch (r) {
        case CopyResult::Ok: return true;
        case CopyResult::Missing: diagOut("[%s] %s is missing\n", entry, field); return false;
        case CopyResult::TooLong: diagOut("[%s] %s is longer than %d bytes\n", entry, field, limit); return false;
    }
    return false;
}

// The downcast rests on keepActive, which builds its RMConnection around an RFBProtocol; another
// protocol type would make it undefined.
bool connectedProtocol(RMConnection& connection) {
    auto* protocol = static_cast<RFBProtocol*>(connection.getProtocol());
    return protocol != nullptr && protocol->connected();
}

}  // namespace

// Caches the field IDs in the session for keepActive and checkValidUser, so it has to run before
// either. A failed lookup does not stop the others: with only passwd missing the result is false,
// yet keepActive still finds the IDs it needs.
RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(init)(JNIEnv* env, jobject, jclass params, jclass credentials) {
    try {
        Session& s = session();
        s.ipField = lookupField(env, params, "ip", "Ljava/lang/String;");
        s.portField = lookupField(env, params, "port", "I");
        s.userNameField = lookupField(env, credentials, "userName", "Ljava/lang/String;");
        s.passwdField = lookupField(env, credentials, "passwd", "Ljava/lang/String;");
        return s.ipField && s.portField && s.userNameField && s.passwdField ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        return JNI_FALSE;
    }
}

RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(keepActive)(JNIEnv* env, jobject, jobject params) {
    try {
        Session& s = session();
        if (s.ipField == nullptr || s.portField == nullptr || params == nullptr) {
            diagOut("[keepActive] no connection parameters (call RMConnection.init first)\n");
            return JNI_FALSE;
        }
        // The temporary SessionUse ends with the condition, so this call does not go on counting
        // as a use.
        if (SessionUse().desktop() != nullptr) {
            diagOut("[keepActive] the viewer is bound to the current connection; destroy it first\n");
            return JNI_FALSE;
        }
        ConnectParams p;
        if (!reportCopy(copyStringField(env, params, s.ipField, p.host, sizeof p.host, false), "keepActive", "ip",
                        ConnectParams::kHostSize - 1))
            return JNI_FALSE;
        p.port = env->GetIntField(params, s.portField);

        // A connection made before is closed and released first: one socket at a time.
        std::unique_ptr<RMConnection> previous;
        auto connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>());
        RMConnection& made = *connection;
        {
            std::lock_guard<std::mutex> lock(s.useLock);
            previous = std::move(s.connection);
            s.connection = std::move(connection);
        }
        previous.reset();
        return made.connect(p) ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        diagCaught("keepActive");
        return JNI_FALSE;
    }
}

RV_EXPORT jboolean JNICALL RV_JNI_CONNECTION(checkValidUser)(JNIEnv* env, jobject, jobject credentials) {
    // Lives outside the try block so that the wipe at the end reaches it on each path, a throw
    // from login included.
    LoginRecord r;
    bool ok = false;
    try {
        Session& s = session();
        // Counts this call as a use until the try block ends: a closeViewer meanwhile shuts the
        // socket down, which ends a waiting login, and leaves the release to the last SessionUse.
        SessionUse use;
        RMConnection* connection = use.connection();
        if (s.userNameField == nullptr || s.passwdField == nullptr || credentials == nullptr) {
            diagOut("[checkValidUser] no credentials (call RMConnection.init first)\n");
        } else if (connection == nullptr || !connectedProtocol(*connection)) {
            diagOut("[checkValidUser] not connected (call RMConnection.keepActive first)\n");
        } else if (static_cast<RFBProtocol*>(connection->getProtocol())->loginTried()) {
            // The stream has moved past the login: another one would wait for bytes that never come.
            diagOut("[checkValidUser] this connection has had its login (call RMConnection.keepActive first)\n");
        } else if (reportCopy(copyStringField(env, credentials, s.userNameField, r.userName, sizeof r.userName, true),
                              "checkValidUser", "userName", LoginRecord::kFieldSize - 1) &&
                   reportCopy(copyStringField(env, credentials, s.passwdField, r.password, sizeof r.password, true),
                              "checkValidUser", "passwd", LoginRecord::kFieldSize - 1)) {
            // Reached only with both fields copied. The && matters: if userName failed with an
            // exception pending, the JNI calls for passwd are not made.
            ok = connection->login(r);
        }
    } catch (...) {
        diagCaught("checkValidUser");
    }
    // Covers all 112 bytes, after success and failure alike. A plain memset could be optimised
    // away here, as r is not read again.
    platform::secureWipe(&r, sizeof r);
    return ok ? JNI_TRUE : JNI_FALSE;
}
