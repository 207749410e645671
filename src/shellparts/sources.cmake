# Window parts of the main program that the tests drive without its main
# window: the update check and update commands, the download window, remote
# assistance.
target_sources(pixvane_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mainupdater.h ${CMAKE_CURRENT_LIST_DIR}/mainupdater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloadwindow.h ${CMAKE_CURRENT_LIST_DIR}/downloadwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remoteassist.h ${CMAKE_CURRENT_LIST_DIR}/remoteassist.cpp
)
