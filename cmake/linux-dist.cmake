# The shipped Linux libraries: built with this machine's compilers against the C library of an
# older Debian (REMOTEVIDEO_DIST_SYSROOT, which scripts/debian11-root unpacks), so that they need
# no newer glibc than that one. REMOTEVIDEO_DIST_ARCH is x86_64 or aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${REMOTEVIDEO_DIST_ARCH})
if(REMOTEVIDEO_DIST_ARCH STREQUAL "aarch64")
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
  # The cross compiler reads its own (newer) C library's headers before the sysroot's: the
  # search list is given whole instead, the same but for those.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_major OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(cxx_include /usr/aarch64-linux-gnu/include/c++/${gcc_major})
  set(c_includes "-isystem ${gcc_include} -isystem ${REMOTEVIDEO_DIST_SYSROOT}/usr/include/aarch64-linux-gnu -isystem ${REMOTEVIDEO_DIST_SYSROOT}/usr/include")
  set(CMAKE_C_FLAGS_INIT "-nostdinc ${c_includes}")
  set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${cxx_include} -isystem ${cxx_include}/aarch64-linux-gnu -isystem ${cxx_include}/backward ${c_includes}")
else()
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${REMOTEVIDEO_DIST_ARCH}-linux-gnu)
set(CMAKE_SYSROOT ${REMOTEVIDEO_DIST_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(REMOTEVIDEO_DIST_LIBRARY ON CACHE BOOL "" FORCE)
# The native compiler looks in this machine's library directories before the sysroot's:
# the sysroot's C library (and its start files) come first.
set(dist_libdir ${REMOTEVIDEO_DIST_SYSROOT}/usr/lib/${REMOTEVIDEO_DIST_ARCH}-linux-gnu)
set(dist_link_flags "-B${dist_libdir} -L${dist_libdir} -L${REMOTEVIDEO_DIST_SYSROOT}/lib/${REMOTEVIDEO_DIST_ARCH}-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${dist_link_flags})
set(CMAKE_EXE_LINKER_FLAGS_INIT ${dist_link_flags})
