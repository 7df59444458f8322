# The editor kit: sources that both editor programs build, each against its
# own headers. A shared source includes the program's headers only with
# angle brackets, so they are found through the program's include path,
# never beside the shared source:
#   portlist    port selection by name     <productconstants.h>
#   document    the document binding's     <CFileWrapper.h>, <productconstants.h>
#               common members
#   mainwindow  manual, window drag,       <cmainwindow.h>, <CMemAPIWrapper.h>,
#               binding of the widgets     <productconstants.h>
#   program     termination signals taken  <cmainwindow.h>, <CMemAPIWrapper.h>
#               as a close, screenshot     (an object library: all of it goes
#               seam                       into the program)
#
#   vrx_add_editor_piece(NAME <target> PIECE <piece> DESCRIPTION <target>
#                        [PROGRAM_INCLUDES <folders>] [SOURCES <program's own>]
#                        [LIBS <targets>])
# DESCRIPTION is the program's description target (its productconstants.h),
# PROGRAM_INCLUDES the folders of the program's other headers; both come
# first on the piece's include path.
set(VRX_EDITOR_KIT_PORTLIST ${CMAKE_CURRENT_LIST_DIR}/../tapdesk/model/portlist)
set(VRX_EDITOR_KIT_DOCUMENT ${CMAKE_CURRENT_LIST_DIR}/../tapdesk/model)
set(VRX_EDITOR_KIT_MAINWINDOW ${CMAKE_CURRENT_LIST_DIR}/../tapdesk/ui/mainwindow)
set(VRX_EDITOR_KIT_PROGRAM ${CMAKE_CURRENT_LIST_DIR}/../tapdesk/app)

function(vrx_add_editor_piece)
  cmake_parse_arguments(K "" "NAME;PIECE;DESCRIPTION" "PROGRAM_INCLUDES;SOURCES;LIBS" ${ARGN})
  if(K_PIECE STREQUAL "portlist")
    set(_shared ${VRX_EDITOR_KIT_PORTLIST}/CMIDIPortWrapper.cpp ${VRX_EDITOR_KIT_PORTLIST}/CMIDIPortWrapper.h)
    set(_kit_includes ${VRX_EDITOR_KIT_PORTLIST})
    set(_kit_libs framework_midi)
  elseif(K_PIECE STREQUAL "document")
    set(_shared ${VRX_EDITOR_KIT_DOCUMENT}/CFileWrapperShared.cpp)
    set(_kit_includes)
    set(_kit_libs framework_document framework_frame)
  elseif(K_PIECE STREQUAL "mainwindow")
    set(_shared ${VRX_EDITOR_KIT_MAINWINDOW}/mainwindowshared.cpp)
    set(_kit_includes)
    set(_kit_libs framework_frame framework_memory)
  elseif(K_PIECE STREQUAL "program")
    set(_shared ${VRX_EDITOR_KIT_PROGRAM}/programsignals.cpp ${VRX_EDITOR_KIT_PROGRAM}/programsignals.h
      ${VRX_EDITOR_KIT_PROGRAM}/screenshot.cpp)
    set(_kit_includes ${VRX_EDITOR_KIT_PROGRAM})
    set(_kit_libs editor_application framework_frame Qt6::Widgets)
    set(_kind OBJECT)
  else()
    message(FATAL_ERROR "vrx_add_editor_piece: no piece '${K_PIECE}'")
  endif()
  if(NOT K_DESCRIPTION)
    message(FATAL_ERROR "vrx_add_editor_piece: ${K_NAME} needs the program's DESCRIPTION")
  endif()
  if(NOT _kind)
    set(_kind STATIC)
  endif()
  add_library(${K_NAME} ${_kind} ${_shared} ${K_SOURCES})
  target_include_directories(${K_NAME} BEFORE PUBLIC ${K_PROGRAM_INCLUDES})
  target_include_directories(${K_NAME} PUBLIC ${_kit_includes})
  target_link_libraries(${K_NAME} PUBLIC ${K_DESCRIPTION} ${_kit_libs} ${K_LIBS})
endfunction()
