# The Windows run: test programs cross-built and run under wine, which the toolchain file
# names as the emulator. One ctest test per program. GoogleTest comes from Debian's source
# package, built with the same compiler; there is no Windows build of it to find.
set(REMOTEVIDEO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${REMOTEVIDEO_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
# Its own code, not ours: without our warning set.
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS -w)

# The test support by the layer it needs, as in the Linux build: the headers alone; the
# scripted controller end of the in-process link, with the simulator's stream and message
# builder and the peers' socket calls that it uses (transport); the viewer end of a protocol
# object (protocol). The rest of the simulator stays on the build machine.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/peer-net ${CMAKE_BINARY_DIR}/tools/peer-net)
add_library(rv_test_headers INTERFACE)
target_include_directories(rv_test_headers INTERFACE support ${PROJECT_SOURCE_DIR}/tools/controller-sim)
# The test recordings in the source tree, through wine's drive for the build machine's root.
target_compile_definitions(rv_test_headers INTERFACE RV_RECORDINGS_DIR="Z:${PROJECT_SOURCE_DIR}/tests/data/recordings")
add_library(rv_test_support STATIC support/scripted_peer.cpp ${PROJECT_SOURCE_DIR}/tools/controller-sim/peer_stream.cpp)
target_link_libraries(rv_test_support PUBLIC rv_test_headers rv_transport rv_peer_net)
add_library(rv_test_viewer STATIC support/viewer_fixture.cpp)
target_link_libraries(rv_test_viewer PUBLIC rv_test_support rv_protocol)

# rv_add_windows_test(name source...): the layer is the folder of the first source (host
# for host/jni); the program links that layer's library (all of it for the tools' tests) and
# the support headers, and no other layer's library than the row's (rv_check_layer_links()
# at the end).
function(rv_add_windows_test name first)
  add_executable(${name} ${first} ${ARGN})
  string(REGEX REPLACE "/.*" "" layer ${first})
  rv_layer_test_library(${name} ${layer} library)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${library} rv_test_headers gtest gtest_main)
  add_test(NAME windows.${name} COMMAND ${name})
  set_tests_properties(windows.${name} PROPERTIES TIMEOUT 180)
endfunction()

# The core suites that need neither the simulator's controller, its message parser, libjpeg
# nor the JVM.
rv_add_windows_test(transport_tests transport/channel_test.cpp transport/capture_file_test.cpp)
target_link_libraries(transport_tests PRIVATE rv_test_support)
rv_add_windows_test(screen_tests protocol/screen_test.cpp)
target_link_libraries(screen_tests PRIVATE rv_test_viewer)
rv_add_windows_test(host_tests host/frame_pump_test.cpp host/recording_test.cpp host/file_name_test.cpp)
target_link_libraries(host_tests PRIVATE rv_test_viewer)
rv_add_windows_test(video_tests video/blocks_test.cpp video/ast2100_test.cpp video/front_test.cpp)
# M_PI, which the Windows C library's math header gives only on request.
target_compile_definitions(video_tests PRIVATE _USE_MATH_DEFINES)
# Encodings 88 and 89; the Hermon test encodes with the simulator's encoder, which needs no
# more of the simulator than its bit writer.
rv_add_windows_test(video_codec_tests video/ast_jpeg_test.cpp video/hermon_test.cpp video/hermon_kernel_test.cpp
  ${PROJECT_SOURCE_DIR}/tools/controller-sim/hermon_encoder.cpp ${PROJECT_SOURCE_DIR}/tools/controller-sim/ast_bitstream.cpp)

# The vector kernels against the reference, as this compiler builds them (AVX2 where the
# processor has it).
rv_add_windows_test(kernel_tests video/kernel_test.cpp)

rv_add_windows_test(platform_net_tests transport/net_win32_test.cpp)
# The socket calls of the test peers, the loopback pair among them.
rv_add_windows_test(peer_net_tests tools/peer_net_test.cpp)
target_link_libraries(peer_net_tests PRIVATE rv_test_support)
# Needs a desktop for SendInput and the hook: the run goes under xvfb-run.
rv_add_windows_test(platform_hook_tests input/keyboard_hook_win32_test.cpp)
# The event cipher through CNG, with the example key named in the environment (wine hands
# the environment on).
rv_add_windows_test(transport_cipher_tests transport/cipher_test.cpp)
set_tests_properties(windows.transport_cipher_tests PROPERTIES ENVIRONMENT
  "REMOTEVIDEO_EVENT_KEY=000102030405060708090a0b0c0d0e0f;REMOTEVIDEO_EVENT_IV=f0e1d2c3b4a5968778695a4b3c2d1e0f")

# The DLL loads, found in the working directory as beside the viewer.
rv_add_windows_test(platform_library_tests host/jni/library_win32_test.cpp)
string(REPLACE "_" "_1" jni_root "${REMOTEVIDEO_JAVA_PACKAGE}")
string(REPLACE "." "_" jni_root "${jni_root}")
target_compile_definitions(platform_library_tests PRIVATE RV_JNI_ROOT="Java_${jni_root}")
# The JVM's types, which the test checks against the widths the JVM was built with.
target_include_directories(platform_library_tests PRIVATE ${JNI_INCLUDE_DIRS})
add_dependencies(platform_library_tests remotevideo)
set_tests_properties(windows.platform_library_tests PROPERTIES WORKING_DIRECTORY $<TARGET_FILE_DIR:remotevideo>)

include(${CMAKE_CURRENT_SOURCE_DIR}/jni-names.cmake)
# The DLL exports the JNI names that javac generates from the two host classes, and no
# other symbol.
add_test(NAME windows.exports_only_jni
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-exports-pe $<TARGET_FILE:remotevideo> ${rv_export_check_java} Java_${jni_root})
# It imports from Windows itself and nothing else.
add_test(NAME windows.imports_only_windows
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-imports-pe $<TARGET_FILE:remotevideo>)

rv_check_layer_links()
