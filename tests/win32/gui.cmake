# The real program under Wine on a virtual X server, driven with xdotool
# against the test plug-ins of the test deck; screenshots in
# build/artifacts/wine-player. Each run clones the build's Wine prefix.
if(NOT TARGET tunelark)
  return()
endif()

# Screenshots are taken on this machine, by the GUI tests' own tool built
# with its compiler.
find_program(TUNELARK_HOST_CXX NAMES c++ g++ REQUIRED)
find_program(TUNELARK_HOST_PKG_CONFIG pkg-config REQUIRED)
execute_process(COMMAND "${TUNELARK_HOST_PKG_CONFIG}" --cflags --libs gtk+-3.0
  OUTPUT_VARIABLE gtk_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE gtk_result)
if(NOT gtk_result EQUAL 0)
  message(FATAL_ERROR "GTK 3 for this machine is needed to build the screenshot tool")
endif()
separate_arguments(gtk_flags UNIX_COMMAND "${gtk_flags}")
set(screenshot "${CMAKE_CURRENT_BINARY_DIR}/native/tunelark-screenshot")
add_custom_command(OUTPUT "${screenshot}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/native"
  COMMAND "${TUNELARK_HOST_CXX}" -std=c++20 -O2 -o "${screenshot}"
          "${CMAKE_SOURCE_DIR}/tools/screenshot/screenshot.cpp" ${gtk_flags}
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/screenshot/screenshot.cpp"
  COMMENT "Building the screenshot tool for this machine"
  VERBATIM)
# And the drag source that drops files on the window (xdotool cannot).
set(dragsource "${CMAKE_CURRENT_BINARY_DIR}/native/tunelark-drag-source")
add_custom_command(OUTPUT "${dragsource}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/native"
  COMMAND "${TUNELARK_HOST_CXX}" -std=c++20 -O2 -o "${dragsource}"
          "${CMAKE_SOURCE_DIR}/tests/stress/drag_source.cpp" ${gtk_flags}
  DEPENDS "${CMAKE_SOURCE_DIR}/tests/stress/drag_source.cpp"
  COMMENT "Building the drag source for this machine"
  VERBATIM)
add_custom_target(tunelark-screenshot-native ALL DEPENDS "${screenshot}" "${dragsource}")

# handoff_probe sends the window hand-offs as a later copy does, and bent ones.
add_executable(handoff_probe handoff_probe.cpp)
add_test(NAME wine.gui.player_keys_buttons_hand_off_and_settings
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/player_wine_gui_test.sh"
          "${CMAKE_SOURCE_DIR}/tools/win32/wine-run.sh" $<TARGET_FILE:tunelark>
          "${CMAKE_BINARY_DIR}/testdeck" "${screenshot}" "${CMAKE_BINARY_DIR}/artifacts/wine-player"
          $<TARGET_FILE:handoff_probe> "${dragsource}")
set_tests_properties(wine.gui.player_keys_buttons_hand_off_and_settings PROPERTIES
  LABELS "wine;gui" SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "TUNELARK_WINEPREFIX=${TUNELARK_WINEPREFIX}")

# The popup menu, Preferences, About, Associate Files and the real drivers'
# dialogs of the program in its own folder, and the DSP buttons in the test
# deck; dialog-probe tells the script where Wine's controls are and what
# they show. Screenshots in build/artifacts/wine-dialogs.
add_executable(dialog-probe dialog_probe.cpp)
add_test(NAME wine.gui.menu_preferences_about_and_driver_dialogs
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/dialogs_gui_test.sh"
          "${CMAKE_SOURCE_DIR}/tools/win32/wine-run.sh" $<TARGET_FILE:tunelark>
          "${CMAKE_BINARY_DIR}/testdeck" "${CMAKE_SOURCE_DIR}/examples" $<TARGET_FILE:dialog-probe>
          "${screenshot}" "${CMAKE_BINARY_DIR}/artifacts/wine-dialogs")
set_tests_properties(wine.gui.menu_preferences_about_and_driver_dialogs PROPERTIES
  LABELS "wine;gui" SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "TUNELARK_WINEPREFIX=${TUNELARK_WINEPREFIX}")
