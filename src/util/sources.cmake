target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/result.h
  ${CMAKE_CURRENT_LIST_DIR}/apppaths.h ${CMAKE_CURRENT_LIST_DIR}/apppaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language.h ${CMAKE_CURRENT_LIST_DIR}/language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.h ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers.h ${CMAKE_CURRENT_LIST_DIR}/helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inifile.h ${CMAKE_CURRENT_LIST_DIR}/inifile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileversion.h ${CMAKE_CURRENT_LIST_DIR}/fileversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http.h ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileid.h ${CMAKE_CURRENT_LIST_DIR}/fileid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regularfile.h ${CMAKE_CURRENT_LIST_DIR}/regularfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trash.h ${CMAKE_CURRENT_LIST_DIR}/trash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executable.h ${CMAKE_CURRENT_LIST_DIR}/executable.cpp
)
