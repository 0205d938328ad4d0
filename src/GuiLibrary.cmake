# The desktop program: the forms and controls over Qt Widgets, on top of the
# core. Kept out of mivelo_core so that the core and the command line build
# without Qt.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Multimedia DBus Network Test)

add_library(mivelo_gui STATIC)
# Each folder lists its own files.
foreach(folder controls dialogs platform main)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/${folder})
endforeach()
set_target_properties(mivelo_gui PROPERTIES AUTOMOC ON)
target_include_directories(mivelo_gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mivelo_gui PUBLIC mivelo_core Qt6::Core Qt6::Gui Qt6::Widgets
  Qt6::Multimedia Qt6::DBus Qt6::Network)

add_executable(mivelo ${CMAKE_CURRENT_SOURCE_DIR}/main/MiveloMain.cpp)
set_target_properties(mivelo PROPERTIES AUTOMOC ON)
target_link_libraries(mivelo PRIVATE mivelo_gui)
target_compile_definitions(mivelo PRIVATE MIVELO_VERSION="${PROJECT_VERSION}")

# cmake --install: the program, its desktop entry and its icon where the
# desktop looks for them.
install(TARGETS mivelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/mivelo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/mivelo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The language files shipped with the program. The program looks for them in
# share/mivelo/lang beside the folder of its program file, so the build tree
# holds them where an installation puts them.
set(MIVELO_LANGUAGE_FILES
  ${PROJECT_SOURCE_DIR}/lang/Chinese_Simplified.Mivelo.ini
  ${PROJECT_SOURCE_DIR}/lang/English.Mivelo.ini)
foreach(file ${MIVELO_LANGUAGE_FILES})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${CMAKE_BINARY_DIR}/share/mivelo/lang/${name} COPYONLY)
endforeach()
install(FILES ${MIVELO_LANGUAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/mivelo/lang)
