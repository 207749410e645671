# The job settings file (config.ini, section "Conf") lives beside the batch code.
foreach(name mainsettings)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_sources(pixvane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${name}.h ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  endif()
endforeach()
