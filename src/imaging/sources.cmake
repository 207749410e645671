target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/formats.h ${CMAKE_CURRENT_LIST_DIR}/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine.h ${CMAKE_CURRENT_LIST_DIR}/engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imageinfo.h ${CMAKE_CURRENT_LIST_DIR}/imageinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader.h ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frames.h ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probe.h ${CMAKE_CURRENT_LIST_DIR}/probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sourceprobe.h ${CMAKE_CURRENT_LIST_DIR}/sourceprobe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/apng.h ${CMAKE_CURRENT_LIST_DIR}/apng.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savefault.h
  ${CMAKE_CURRENT_LIST_DIR}/writer.h ${CMAKE_CURRENT_LIST_DIR}/writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autoquality.h ${CMAKE_CURRENT_LIST_DIR}/autoquality.cpp
  ${CMAKE_CURRENT_LIST_DIR}/metadata.h ${CMAKE_CURRENT_LIST_DIR}/metadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour.h ${CMAKE_CURRENT_LIST_DIR}/colour.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.h ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cut.h ${CMAKE_CURRENT_LIST_DIR}/cut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/merge.h ${CMAKE_CURRENT_LIST_DIR}/merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webp.h ${CMAKE_CURRENT_LIST_DIR}/webp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp.h ${CMAKE_CURRENT_LIST_DIR}/bmp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modernformats.h ${CMAKE_CURRENT_LIST_DIR}/modernformats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watermarkapply.h ${CMAKE_CURRENT_LIST_DIR}/watermarkapply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smartcut.h ${CMAKE_CURRENT_LIST_DIR}/smartcut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview.h ${CMAKE_CURRENT_LIST_DIR}/preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegenc/jpegenc.h ${CMAKE_CURRENT_LIST_DIR}/jpegenc/jpegenc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegenc/jpegimage.h ${CMAKE_CURRENT_LIST_DIR}/jpegenc/jpegimage.cpp
)
