# Watermark settings and how a design is drawn onto a picture (QtGui, no
# widgets), and the one-pass libvips blend of a repeated layer; the
# designer's renderer and window are in src/watermarkui/.
target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watersettings.h ${CMAKE_CURRENT_LIST_DIR}/watersettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watercompose.h ${CMAKE_CURRENT_LIST_DIR}/watercompose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/waterrepeat.h ${CMAKE_CURRENT_LIST_DIR}/waterrepeat.cpp
)
