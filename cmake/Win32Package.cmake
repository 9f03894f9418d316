# The Windows zip: tunelark-deck-<version>-win32.zip holds the program
# folder (deck/) under a folder of that name, made by the default build once
# everything that goes into the folder is built. Included at the end of
# cmake/Win32.cmake, when every target is known.

# The targets whose files land in the program folder or below it.
function(tunelark_deck_targets out dir)
  set(found)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|UTILITY)$")
      continue()
    endif()
    foreach(property RUNTIME_OUTPUT_DIRECTORY LIBRARY_OUTPUT_DIRECTORY)
      get_target_property(where ${target} ${property})
      if(where AND (where STREQUAL DECK_DIR OR where MATCHES "^${DECK_DIR}/"))
        list(APPEND found ${target})
        break()
      endif()
    endforeach()
  endforeach()
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    tunelark_deck_targets(more "${child}")
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

tunelark_deck_targets(deck_targets "${CMAKE_SOURCE_DIR}")
set(deck_files "${DECK_DIR}/Skins/Ember.bmp")  # drawn by the skin generator
foreach(target IN LISTS deck_targets)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "UTILITY")
    list(APPEND deck_files "$<TARGET_FILE:${target}>")
  endif()
endforeach()
set(TUNELARK_ZIP_NAME "tunelark-deck-${PROJECT_VERSION}-win32")
set(TUNELARK_ZIP "${CMAKE_BINARY_DIR}/${TUNELARK_ZIP_NAME}.zip")
set(stage "${CMAKE_BINARY_DIR}/package")
# Packed again only when a file of the folder was built again.
add_custom_command(OUTPUT "${TUNELARK_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${DECK_DIR}" "${stage}/${TUNELARK_ZIP_NAME}"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${TUNELARK_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${stage}"
          "${CMAKE_COMMAND}" -E tar cf "${TUNELARK_ZIP}" --format=zip "${TUNELARK_ZIP_NAME}"
  DEPENDS ${deck_files} ${deck_targets} skins
  COMMENT "Packing ${TUNELARK_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip ALL DEPENDS "${TUNELARK_ZIP}")
