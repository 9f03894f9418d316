# The program's own resources on Windows, compiled with windres: the shortcut
# keys (116) and the icon (111), whose file is packed from the skin
# generator's pictures in four sizes. An object library, so the resources
# reach the program file whole. Included from cmake/Win32.cmake after
# tools/skingen, which names the generator built for this machine.
set(icon_pngs)
foreach(size 16 32 48 256)
  set(png "${CMAKE_CURRENT_BINARY_DIR}/host/resources/tunelark-deck-${size}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/host/resources"
    COMMAND "${TUNELARK_SKINGEN}" --palette default --icon ${size} --png "${png}"
    DEPENDS tunelark-skingen-native "${TUNELARK_SKINGEN}"
    COMMENT "Drawing the ${size} px window icon"
    VERBATIM)
  list(APPEND icon_pngs "${png}")
endforeach()
set(icon "${CMAKE_CURRENT_BINARY_DIR}/host/resources/tunelark-deck.ico")
add_custom_command(OUTPUT "${icon}"
  COMMAND "${CMAKE_SOURCE_DIR}/tools/win32/icopack.sh" "${icon}" ${icon_pngs}
  DEPENDS ${icon_pngs} "${CMAKE_SOURCE_DIR}/tools/win32/icopack.sh"
  COMMENT "Packing the window icon"
  VERBATIM)

add_library(tunelark_program_resources OBJECT "${CMAKE_SOURCE_DIR}/host/resources/tunelark.rc")
set_source_files_properties("${CMAKE_SOURCE_DIR}/host/resources/tunelark.rc" PROPERTIES
  OBJECT_DEPENDS "${icon}")
target_include_directories(tunelark_program_resources PRIVATE
  "${CMAKE_CURRENT_BINARY_DIR}/host/resources")
