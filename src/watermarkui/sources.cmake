# The watermark designer: its preview renderer, preview box and settings
# window (the settings and the drawing of a design are in src/watermark/,
# without widgets).
target_sources(pixvane_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/waterrender.h ${CMAKE_CURRENT_LIST_DIR}/waterrender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplepicture.h ${CMAKE_CURRENT_LIST_DIR}/samplepicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colorbutton.h ${CMAKE_CURRENT_LIST_DIR}/colorbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/previewimage.h ${CMAKE_CURRENT_LIST_DIR}/previewimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform_water.h ${CMAKE_CURRENT_LIST_DIR}/tform_water.cpp
)
