target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watersettings.h ${CMAKE_CURRENT_LIST_DIR}/watersettings.cpp
)
target_sources(pixvane_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/waterrender.h ${CMAKE_CURRENT_LIST_DIR}/waterrender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colorbutton.h ${CMAKE_CURRENT_LIST_DIR}/colorbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/previewimage.h ${CMAKE_CURRENT_LIST_DIR}/previewimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform_water.h ${CMAKE_CURRENT_LIST_DIR}/tform_water.cpp
)
