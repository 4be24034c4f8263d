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
