# Watermark settings (no widgets); the renderer and the window are in
# src/watermarkui/.
target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watersettings.h ${CMAKE_CURRENT_LIST_DIR}/watersettings.cpp
)
