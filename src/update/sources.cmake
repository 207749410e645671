# The update service exchange and the updater's list rules (no widgets).
target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/servicesettings.h ${CMAKE_CURRENT_LIST_DIR}/servicesettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updateprotocol.h ${CMAKE_CURRENT_LIST_DIR}/updateprotocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updatelist.h ${CMAKE_CURRENT_LIST_DIR}/updatelist.cpp
)

# The main program's update check and update commands (widgets).
target_sources(pixvane_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mainupdater.h ${CMAKE_CURRENT_LIST_DIR}/mainupdater.cpp
)

# The download window and remote assistance (src/shell/download.cmake) are
# added here too, so that they build with pixvane_gui before the shell does.
include(${CMAKE_CURRENT_LIST_DIR}/../shell/download.cmake)
