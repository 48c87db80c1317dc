# What the Windows build takes from third_party.sh's prefix and from Debian's own trees,
# in the shapes the Linux build finds them in (spdlog::spdlog, GTest::gtest_main, …), so
# the project's CMakeLists name the same targets on both systems.
if(NOT MOVRA_WINDOWS_DEPS OR NOT EXISTS "${MOVRA_WINDOWS_DEPS}/include/spdlog")
  message(FATAL_ERROR "MOVRA_WINDOWS_DEPS must name the prefix packaging/windows/third_party.sh built")
endif()

# Static libsodium and curl: their headers otherwise declare every function dllimport.
add_compile_definitions(SODIUM_STATIC CURL_STATICLIB UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00 WINVER=0x0A00)

add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MOVRA_WINDOWS_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")
# spdlog and fmt are header-only here, so every file that logs would compile both whole:
# the targets that use them precompile them once (movra_windows_pch).
function(movra_windows_pch target)
  target_precompile_headers(${target} PRIVATE <spdlog/spdlog.h> <nlohmann/json.hpp>)
endfunction()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MOVRA_WINDOWS_DEPS}/include")

# GoogleTest from Debian's source tree, built for Windows with the project.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its own CMakeLists names the GTest:: targets.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(GTest_FOUND TRUE)

# Static curl's own needs (Schannel, sockets, the certificate store).
set(MOVRA_WINDOWS_CURL_LIBS ws2_32 crypt32 bcrypt secur32 advapi32 iphlpapi)

# The tests run under Wine (the toolchain's emulator) in a world the fixture starts and
# stops: a prefix with a lasting wineserver, an Xvfb display and a PulseAudio server.
set(MOVRA_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(wine_fixture ${CMAKE_CURRENT_LIST_DIR}/wine-fixture)
add_test(NAME wine_start COMMAND ${wine_fixture} start ${MOVRA_WINE_DIR})
add_test(NAME wine_stop COMMAND ${wine_fixture} stop ${MOVRA_WINE_DIR})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine TIMEOUT 60)

# One test executable under Wine: all its cases are one CTest test (a gtest listing would
# need Wine at build time).
function(movra_wine_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine LABELS wine RUN_SERIAL TRUE TIMEOUT 300
    ENVIRONMENT "MOVRA_WINE_DIR=${MOVRA_WINE_DIR}")
endfunction()
