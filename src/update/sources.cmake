# The update service exchange and the updater's list rules (no widgets).
target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/servicesettings.h ${CMAKE_CURRENT_LIST_DIR}/servicesettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updateprotocol.h ${CMAKE_CURRENT_LIST_DIR}/updateprotocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updatelist.h ${CMAKE_CURRENT_LIST_DIR}/updatelist.cpp
)
