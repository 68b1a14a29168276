# What `cmake --install` gives a host: DLLs, headers, licence texts and a package config.

include(CMakePackageConfigHelpers)

set(package_folder lib/cmake/zvbase)
set_target_properties(zvhost PROPERTIES EXPORT_NAME host)
install(TARGETS zvhost zvruntime infzv2 EXPORT zvbase INCLUDES DESTINATION include)
install(EXPORT zvbase NAMESPACE zvbase:: FILE zvbase-targets.cmake DESTINATION ${package_folder})
# The config, not the version, judges the consumer's compiler, so that it can say what it needs.
write_basic_package_version_file(zvbase-config-version.cmake COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)
install(FILES cmake/zvbase-config.cmake cmake/mingw-w64.cmake
  ${PROJECT_BINARY_DIR}/zvbase-config-version.cmake DESTINATION ${package_folder})
install(DIRECTORY include/zv TYPE INCLUDE)

# Hosts load zvbase.dll at run time, so it has no import library here.
install(PROGRAMS $<TARGET_FILE:zvbase> ${ZVBASE_RUNTIME_DLLS} TYPE BIN)
foreach(dll zvbase infzv2)
  install(CODE "execute_process(COMMAND_ERROR_IS_FATAL ANY COMMAND ${CMAKE_STRIP}
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${dll}.dll\")")
endforeach()

set(license_folder share/zvbase/licenses)
install(DIRECTORY ${ZVBASE_LIBRARIES}/licenses/ DESTINATION ${license_folder})
# Those of the compiler's runtime DLLs. A slim system may have been installed without them.
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
  DESTINATION ${license_folder} RENAME gcc-runtime.txt OPTIONAL)
install(FILES /usr/share/doc/mingw-w64-common/copyright
  DESTINATION ${license_folder} RENAME mingw-w64.txt OPTIONAL)
