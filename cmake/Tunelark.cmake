# Shared build rules: sanitizers, plug-in libraries, test and benchmark programs.
include(GoogleTest)

if(TUNELARK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TUNELARK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TUNELARK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TUNELARK_SANITIZE must be empty, address or thread")
endif()

add_compile_options(-Wall -Wextra)

# tunelark_plugin(NAME FOLDER SOURCES...) builds a plug-in shared library
# named NAME.so in the program folder's FOLDER (Input, DSP) or, with an empty
# FOLDER, beside the program. Only the contract symbols are exported, so two
# plug-ins that compile in the same helper code never share its state.
function(tunelark_plugin name folder)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${DECK_DIR}/${folder}"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE tunelark_plugin_api)
  # Static helpers linked in (platform code, the RAR layer) stay private too.
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
endfunction()

# Test programs' own sources compile lightly: assertion-heavy code gains
# nothing from -O2 and debug info but takes most of the build's time. The code
# under test keeps its own flags.
function(tunelark_test_compile_options name)
  target_compile_options(${name} PRIVATE -O1 -g0)
endfunction()

# tunelark_test(NAME SOURCES... [LIBS libs...] [LABELS labels...]
#               [ENVIRONMENT VAR=value...])
# One GoogleTest program; each of its tests becomes one CTest test.
function(tunelark_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  tunelark_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tunelark_test_support
                        GTest::gtest_main GTest::gmock Threads::Threads)
  set(props)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    # Kept as one list value, or only its first entry would reach the test.
    string(REPLACE ";" "\\;" environment "${T_ENVIRONMENT}")
    list(APPEND props ENVIRONMENT "${environment}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ${props})
endfunction()

# tunelark_bench(NAME SOURCES... [LIBS libs...])
# A Google Benchmark program; a very short run of it is a smoke test.
function(tunelark_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.01)
  set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
endfunction()

# Adds every immediate sub-folder that has a CMakeLists.txt, in name order.
function(tunelark_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND
       EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tunelark_gui_test(NAME SOURCES... [LIBS libs...])
# A GoogleTest program that opens windows: run whole under a virtual X server.
function(tunelark_gui_test name)
  cmake_parse_arguments(G "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${G_SOURCES} ${G_UNPARSED_ARGUMENTS})
  tunelark_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${G_LIBS} tunelark_test_support GTest::gtest_main
                        PkgConfig::GTK3 Threads::Threads)
  # Under an X server of its own (tests/common/gui.sh), on a display it picks.
  add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/tests/common/gui.sh" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "GDK_BACKEND=x11;GSETTINGS_BACKEND=memory;NO_AT_BRIDGE=1")
endfunction()
