# The installed program: in a folder of its own under the library folder, the launcher with the
# engine and the plug-in libraries beside it and data/ below it (the module and its assets), the
# layout the engine resolves the project against; the program folder holds a link to the
# launcher. Every run path is relative to the file itself, so the prefix can move.
include(GNUInstallDirs)

set(ORV_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/orv_cam_qx_live)
get_target_property(ORV_PLUGIN_LIBRARIES orv_library_plugins INTERFACE_LINK_LIBRARIES)

set_target_properties(orv_cam_qx_live orv_engine ${ORV_PLUGIN_LIBRARIES} PROPERTIES
    INSTALL_RPATH "$ORIGIN")
set_target_properties(app PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS orv_cam_qx_live orv_engine ${ORV_PLUGIN_LIBRARIES}
    RUNTIME DESTINATION ${ORV_INSTALL_DIR}
    LIBRARY DESTINATION ${ORV_INSTALL_DIR})
install(TARGETS app LIBRARY DESTINATION ${ORV_INSTALL_DIR}/data)
install(FILES ${PROJECT_SOURCE_DIR}/app/assets/icon/orv-cam-qx-icon-master-1024.png
    DESTINATION ${ORV_INSTALL_DIR}/data/assets/icon)

# The engine finds data/ beside the launcher's real file, so the link may live elsewhere.
file(RELATIVE_PATH ORV_LAUNCHER_FROM_BINDIR
    /${CMAKE_INSTALL_BINDIR} /${ORV_INSTALL_DIR}/orv_cam_qx_live)
install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"${ORV_LAUNCHER_FROM_BINDIR}\" \"\${bindir}/orv_cam_qx_live\" SYMBOLIC)
")

# The desktop's way in: the application icon in the icon theme's sizes, scaled from the master
# at build time, and a desktop entry that starts the launcher through its link, whose full path
# is only known when the prefix is.
set(ORV_ICON_NAME orv-cam-qx-live)
set(ORV_ICON_SIZES 16 22 24 32 36 48 64 72 96 128 192 256 512)
set(ORV_ICON_MASTER ${PROJECT_SOURCE_DIR}/app/assets/icon/orv-cam-qx-icon-master-1024.png)
set(ORV_ICON_THEME_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(ORV_ICON_FILES)
foreach(size IN LISTS ORV_ICON_SIZES)
    list(APPEND ORV_ICON_FILES ${ORV_ICON_THEME_DIR}/${size}x${size}/apps/${ORV_ICON_NAME}.png)
endforeach()
add_custom_command(OUTPUT ${ORV_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
        $<TARGET_FILE:icon_sizes> ${ORV_ICON_MASTER} ${ORV_ICON_THEME_DIR} ${ORV_ICON_NAME}
        ${ORV_ICON_SIZES}
    DEPENDS icon_sizes ${ORV_ICON_MASTER}
    COMMENT "Scaling the application icon into the icon theme's sizes")
add_custom_target(orv_icon_theme ALL DEPENDS ${ORV_ICON_FILES})
install(DIRECTORY ${ORV_ICON_THEME_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

install(CODE "
    set(launcher \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orv_cam_qx_live\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/orv-cam-qx-live.desktop.in\"
        \"${CMAKE_BINARY_DIR}/orv-cam-qx-live.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
        TYPE FILE FILES \"${CMAKE_BINARY_DIR}/orv-cam-qx-live.desktop\")
")
