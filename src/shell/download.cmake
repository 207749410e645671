# The download window and the remote-assistance command. They go into
# pixvane_gui (so the tests can drive them); this file may be included from
# more than one place and adds them once.
get_property(_pixvane_download_added GLOBAL PROPERTY PIXVANE_DOWNLOAD_SOURCES_ADDED)
if(NOT _pixvane_download_added)
  set_property(GLOBAL PROPERTY PIXVANE_DOWNLOAD_SOURCES_ADDED TRUE)
  target_sources(pixvane_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/downloadwindow.h ${CMAKE_CURRENT_LIST_DIR}/downloadwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remoteassist.h ${CMAKE_CURRENT_LIST_DIR}/remoteassist.cpp
  )
endif()
