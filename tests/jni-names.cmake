# What the export checks hand to jni-names: javac, and the host classes' sources with the
# one the build generates from a template (here on its own, since the cross builds make no jar).
set(rv_jni_names_generated ${CMAKE_CURRENT_BINARY_DIR}/jni-names-java)
configure_file(${PROJECT_SOURCE_DIR}/java/version/BuildVersion.java.in
  ${rv_jni_names_generated}/remoteconsole/jni/BuildVersion.java @ONLY)
set(rv_export_check_java $ENV{JAVA_HOME}/bin/javac "${PROJECT_SOURCE_DIR}/java/src:${rv_jni_names_generated}")
