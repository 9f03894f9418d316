# The 32-bit Windows build (cmake/toolchain-mingw32.cmake): the program
# folder deck/ (tunelark.exe, tunelark-render.exe, the three drivers in
# Input\, SNESAPU.DLL, unrar.dll, DSP\, Skins\, the emulator plug-ins in
# emu\), its zip, and the suites that run under Wine. Generators that run
# while building are built for this machine, not the target. (The Linux-only
# tools and the suites that drive GTK or SDL stay out.)

enable_language(RC)  # the resource scripts of the program and the drivers
find_package(Threads REQUIRED)
# M_PI and friends, which strict C++ leaves out on this target.
add_compile_definitions(_USE_MATH_DEFINES)

# Test programs run on this machine through Wine, in a prefix of the build
# folder's own (tools/win32/wine-run.sh creates it on first use).
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  set(TUNELARK_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
      "Wine prefix the test programs run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR env "TUNELARK_WINEPREFIX=${TUNELARK_WINEPREFIX}"
      "${CMAKE_SOURCE_DIR}/tools/win32/wine-run.sh")
  # Wine shows the host's root as drive Z:, so paths baked into the tests
  # name it.
  set(TUNELARK_TARGET_PATH_PREFIX "Z:")
else()
  set(TUNELARK_TARGET_PATH_PREFIX "")
endif()

# GoogleTest built for the target from Debian's source copy.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
# (Its CMake names them GTest::gtest, GTest::gtest_main, GTest::gmock.)

# libarchive for unrar.dll: Windows has no packaged one, so it is built for
# the target from Debian's source package, once per build folder.
set(libarchive_dir "${CMAKE_BINARY_DIR}/_deps/libarchive")
execute_process(
  COMMAND "${CMAKE_SOURCE_DIR}/tools/win32/libarchive.sh" "${libarchive_dir}" "${CMAKE_TOOLCHAIN_FILE}"
  RESULT_VARIABLE libarchive_result)
if(NOT libarchive_result EQUAL 0)
  message(FATAL_ERROR "libarchive for the target did not build (see ${libarchive_dir}/*.log)")
endif()
add_library(tunelark_libarchive STATIC IMPORTED)
set_target_properties(tunelark_libarchive PROPERTIES
  IMPORTED_LOCATION "${libarchive_dir}/install/lib/libarchive.a"
  INTERFACE_INCLUDE_DIRECTORIES "${libarchive_dir}/install/include"
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)

# One test program is one CTest test here: every test case in a Wine process
# of its own would cost more than the cases themselves.
function(tunelark_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  tunelark_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tunelark_test_support
                        GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set(labels wine ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

add_subdirectory(plugin_api)
add_subdirectory(platform)
add_subdirectory(host)
add_subdirectory(standins)
add_subdirectory(drivers)
add_subdirectory(tools/skingen)
include(host/resources/win32_resources.cmake)  # needs the skin generator
add_subdirectory(tools/render)
add_subdirectory(tools/rarwriter)
add_subdirectory(emuplugins)
add_subdirectory(tools/emuhost)
add_subdirectory(tests)

include(cmake/Win32Package.cmake)  # the zip of the program folder
