/* The machine-dependent JNI types for 64-bit Windows (LLP64), as the JNI type
   definitions give them: jint is 32 bits wide, which a Windows long is; jlong is 64 bits. */
#ifndef REMOTEVIDEO_JNI_MD_H
#define REMOTEVIDEO_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
/* The one calling convention of x64 Windows; the keyword is kept for 32-bit builds. */
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
