// Exported names of the native methods. REMOTEVIDEO_JNI_ROOT is "Java_" and the mangled
// package root of the host classes, set by the build.
#pragma once

#include <jni.h>

#define RV_JNI_CAT2(a, b) a##b
#define RV_JNI_CAT(a, b) RV_JNI_CAT2(a, b)

#define RV_JNI_CONNECTION(method) RV_JNI_CAT(REMOTEVIDEO_JNI_ROOT, RV_JNI_CAT(_jni_RMConnection_, method))
#define RV_JNI_VIDEO(method) RV_JNI_CAT(REMOTEVIDEO_JNI_ROOT, RV_JNI_CAT(_ui_RemoteVideo_, method))

#define RV_EXPORT extern "C" JNIEXPORT

inline jboolean toJboolean(bool b) { return b ? JNI_TRUE : JNI_FALSE; }
