// The DLL as the viewer loads it: with no library beside it but the system's, and with its
// entry points under their JNI names.
#include <windows.h>

#include <gtest/gtest.h>

TEST(WindowsLibrary, LoadsAloneAndResolvesItsEntryPoints) {
    HMODULE dll = LoadLibraryW(L"remotevideo.dll");
    ASSERT_NE(dll, nullptr) << "error " << GetLastError();
    for (const char* name : {RV_JNI_ROOT "_jni_RMConnection_init", RV_JNI_ROOT "_jni_RMConnection_keepActive",
                             RV_JNI_ROOT "_ui_RemoteVideo_init", RV_JNI_ROOT "_ui_RemoteVideo_catchLoop",
                             RV_JNI_ROOT "_ui_RemoteVideo_destory"})
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(dll, name)), nullptr) << name;
    EXPECT_TRUE(FreeLibrary(dll));
}
