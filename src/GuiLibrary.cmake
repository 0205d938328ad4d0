# The desktop program: the forms and controls over Qt Widgets, on top of the
# core. Kept out of mivelo_core so that the core and the command line build
# without Qt.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Multimedia DBus Network Test)

add_library(mivelo_gui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/ControlTag.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/LevelStrip.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/LevelStrip.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/FrameSpin.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/FrameSpin.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/FormTexts.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/FormTexts.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/RadioGroup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/RadioGroup.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/TextFit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/TextFit.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/TimeSpin.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/TimeSpin.h
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/AboutDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/AboutDialog.h
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/AdvancedInfoDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/AdvancedInfoDialog.h
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/UrlLabel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/UrlLabel.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/AudioSink.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/AudioSink.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/DesktopServices.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/DesktopServices.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/PlayerLinkBus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/PlayerLinkBus.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/QtText.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/QtTranslation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/QtTranslation.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/RegistryStore.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/RegistryStore.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/UserFolders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/UserFolders.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/BusyCursor.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/Download.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/Download.h
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/SystemLanguage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/SystemLanguage.h
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/OptionsDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/OptionsDialog.h
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/LanguageDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/LanguageDialog.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/GuiCaller.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/GuiCaller.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/Localization.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/Localization.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/MainCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/MainCommands.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/Startup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/Startup.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/PlaybackCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/PlaybackCommands.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/PreviewCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/PreviewCommands.h
  ${CMAKE_CURRENT_SOURCE_DIR}/main/FormMain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main/FormMain.h)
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
