# The job settings file (config.ini, section "Conf") lives beside the batch code.
foreach(name mainsettings)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_sources(pixvane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${name}.h ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  endif()
endforeach()

target_sources(pixvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/joboptions.h
  ${CMAKE_CURRENT_LIST_DIR}/jobplan.h ${CMAKE_CURRENT_LIST_DIR}/jobplan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runplan.h ${CMAKE_CURRENT_LIST_DIR}/runplan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outcometext.h ${CMAKE_CURRENT_LIST_DIR}/outcometext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sourceremoval.h ${CMAKE_CURRENT_LIST_DIR}/sourceremoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entryresult.h
  ${CMAKE_CURRENT_LIST_DIR}/runner.h ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resultrecord.h ${CMAKE_CURRENT_LIST_DIR}/resultrecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folderscan.h ${CMAKE_CURRENT_LIST_DIR}/folderscan.cpp
)
