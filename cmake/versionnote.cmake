# pixvane_embed_version(target)
#
# Gives an executable the version of this project (four numbers, missing ones
# are 0, e.g. 24.5.20.1) in a form getfileversion() reads back:
#  - ELF platforms: a note named "pixvane", type 1, whose descriptor is the
#    version text (NUL-terminated), in the section ".note.pixvane.version";
#  - Windows: a VERSIONINFO resource with that FILEVERSION;
#  - elsewhere: nothing.
function(pixvane_embed_version target)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      set(v_${part} 0)
    else()
      set(v_${part} ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  set(PIXVANE_VERSION_TEXT "${v_MAJOR}.${v_MINOR}.${v_PATCH}.${v_TWEAK}")
  set(PIXVANE_VERSION_COMMAS "${v_MAJOR},${v_MINOR},${v_PATCH},${v_TWEAK}")
  set(PIXVANE_VERSION_TARGET "${target}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/versionnote")
  if(WIN32)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/versionnote.rc.in ${dir}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/${target}_version.rc)
  elseif(NOT APPLE)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/versionnote.c.in ${dir}/${target}_versionnote.c @ONLY)
    target_sources(${target} PRIVATE ${dir}/${target}_versionnote.c)
  endif()
endfunction()

# The util tests read the note of their own executable. The test programs are
# made after this file is read, so the call waits for the end of the
# top-level directory.
function(_pixvane_embed_version_in_tests)
  if(TARGET tst_util)
    pixvane_embed_version(tst_util)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _pixvane_embed_version_in_tests)
