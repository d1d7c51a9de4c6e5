// The DLL as the viewer loads it: with no library beside it but the system's, and with its
// entry points under their JNI names.
#include <jni.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <type_traits>

// The widths the Windows JVM was built with; a mismatch would shift every argument after it.
static_assert(sizeof(jint) == 4 && std::is_signed_v<jint>);
static_assert(sizeof(jlong) == 8 && std::is_signed_v<jlong>);
static_assert(sizeof(jbyte) == 1 && std::is_signed_v<jbyte>);
static_assert(sizeof(jsize) == 4 && sizeof(jboolean) == 1 && sizeof(jchar) == 2);

TEST(WindowsLibrary, LoadsAloneAndResolvesItsEntryPoints) {
    HMODULE dll = LoadLibraryW(L"remotevideo.dll");
    ASSERT_NE(dll, nullptr) << "error " << GetLastError();
    for (const char* name : {RV_JNI_ROOT "_jni_RMConnection_init", RV_JNI_ROOT "_jni_RMConnection_keepActive",
                             RV_JNI_ROOT "_ui_RemoteVideo_init", RV_JNI_ROOT "_ui_RemoteVideo_catchLoop",
                             RV_JNI_ROOT "_ui_RemoteVideo_destory"})
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(dll, name)), nullptr) << name;
    EXPECT_TRUE(FreeLibrary(dll));
}
