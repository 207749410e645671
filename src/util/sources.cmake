target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/result.h
  ${CMAKE_CURRENT_LIST_DIR}/apppaths.h
  ${CMAKE_CURRENT_LIST_DIR}/process.h ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers.h ${CMAKE_CURRENT_LIST_DIR}/helpers.cpp
)

target_sources(pixvane_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/toast.h ${CMAKE_CURRENT_LIST_DIR}/toast.cpp
)
