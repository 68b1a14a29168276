# The static libraries that scripts/libraries.sh builds, and the compiler's own runtime DLLs.

set(ZVBASE_LIBRARIES "" CACHE PATH "The folder that holds OpenSSL, Crypto++ and libbz2")
if(NOT EXISTS "${ZVBASE_LIBRARIES}/complete")
  message(FATAL_ERROR "ZVBASE_LIBRARIES does not hold the three libraries; ./dev build makes them")
endif()

function(zv_import_library target file)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${ZVBASE_LIBRARIES}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZVBASE_LIBRARIES}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

zv_import_library(OpenSSL::Crypto libcrypto.a ws2_32 crypt32)
zv_import_library(OpenSSL::SSL libssl.a OpenSSL::Crypto)
zv_import_library(CryptoPP::CryptoPP libcryptopp.a)
# MD2, MD4 and MD5 are offered knowingly.
target_compile_definitions(CryptoPP::CryptoPP INTERFACE CRYPTOPP_ENABLE_NAMESPACE_WEAK=1)
zv_import_library(BZip2::BZip2 libbz2.a)
# A baseline of the benchmarks; the product never links it.
add_library(pugixml::pugixml STATIC IMPORTED)
set_target_properties(pugixml::pugixml PROPERTIES
  IMPORTED_LOCATION "${ZVBASE_LIBRARIES}/bench/lib/libpugixml.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZVBASE_LIBRARIES}/bench/include")

# Stripped on the way, since every program loads them and their debug data is ten times their code.
set(ZVBASE_RUNTIME_DLLS "")
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(copy "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}")
  add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_STRIP} -o ${copy} ${source} DEPENDS ${source})
  list(APPEND ZVBASE_RUNTIME_DLLS ${copy})
endforeach()
add_custom_target(runtime_dlls DEPENDS ${ZVBASE_RUNTIME_DLLS})
