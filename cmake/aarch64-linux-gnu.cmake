# Cross build for Linux on 64-bit ARM with Debian's cross compiler, against the arm64
# libraries that Debian multiarch installs beside the build machine's own
# (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(cross_prefix aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${cross_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${cross_prefix}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_prefix})

# Programs of the build machine (the JDK's javac and jar among them); libraries and
# packages of the target only, which multiarch keeps under the same root.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, which the OpenSSL module asks first, reads the target's files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${cross_prefix}/pkgconfig:/usr/share/pkgconfig)

# The tests run under user-mode emulation on the multiarch root's C and C++ runtimes
# (libc6:arm64, libstdc++6:arm64): under the emulator, a thread started with the cross
# compiler's own older C library never runs.
find_program(REMOTEVIDEO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(REMOTEVIDEO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REMOTEVIDEO_QEMU_AARCH64} -L /)
endif()
