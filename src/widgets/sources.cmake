# Widgets both programs share: the toast, the side panel and small pieces of
# the windows, message boxes over their window, Qt's own translations.
target_sources(pixvane_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/toast.h ${CMAKE_CURRENT_LIST_DIR}/toast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decor.h ${CMAKE_CURRENT_LIST_DIR}/decor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placement.h ${CMAKE_CURRENT_LIST_DIR}/placement.cpp
)
