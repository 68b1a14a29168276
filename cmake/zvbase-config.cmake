# The package config that hosts find. C++ objects and exceptions cross the boundary of the DLLs, so
# a host must be built by the compiler that built them; any other stops here, at configure time.

set(_zvbase_toolchain "${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
set(_zvbase_suitable FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -v ERROR_VARIABLE _zvbase_compiler
    OUTPUT_QUIET RESULT_VARIABLE _zvbase_result)
  if(_zvbase_result EQUAL 0 AND _zvbase_compiler MATCHES "Thread model: posix")
    set(_zvbase_suitable TRUE)
  endif()
endif()

if(NOT _zvbase_suitable)
  set(zvbase_FOUND FALSE)
  set(zvbase_NOT_FOUND_MESSAGE "zvbase needs MinGW-w64 GCC for 64-bit Windows with POSIX threads \
(x86_64-w64-mingw32-g++-posix), not ${CMAKE_CXX_COMPILER}: configure with \
--toolchain ${_zvbase_toolchain}")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/zvbase-targets.cmake")
