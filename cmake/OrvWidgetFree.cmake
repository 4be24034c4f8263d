# The libraries whose code draws nothing: they, and everything they link, stay off Qt Widgets, so
# that their tests run without a widget and the logic cannot reach into the screens. Checked once
# every target is defined; the configure stops with the road by which Widgets came in.
set(ORV_WIDGET_FREE_TARGETS
    orv_core
    orv_models
    orv_discovery
    orv_events
    orv_services
    orv_settings_sync
    orv_snapshot
    orv_ota
    orv_cloud
    orv_media
    orv_platform
    orv_live
    orv_testsupport
    orv_live_fixture)

# The tests of that logic: they run without a widget, so that a case which needs one goes beside
# the widgets' tests instead of pulling Widgets in here.
set(ORV_WIDGET_FREE_TESTS
    tst_connected_scope
    tst_preview_controller
    tst_recovery_controller)

# The linked targets of <target>, with the wrappers CMake puts around them taken off.
function(_orv_linked_targets target out)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(entries)
    if(interface)
        list(APPEND entries ${interface})
    endif()
    if(NOT imported)
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND entries ${direct})
        endif()
    endif()
    set(linked)
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" entry "${entry}")
        # A link made from another folder is recorded with that folder's marker around it.
        string(REGEX REPLACE "^::@(\\([^)]*\\))?" "" entry "${entry}")
        if(entry AND TARGET "${entry}")
            get_target_property(aliased "${entry}" ALIASED_TARGET)
            if(aliased)
                set(entry ${aliased})
            endif()
            list(APPEND linked ${entry})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES linked)
    set(${out} ${linked} PARENT_SCOPE)
endfunction()

function(orv_check_widget_free)
    foreach(root IN LISTS ORV_WIDGET_FREE_TARGETS ORV_WIDGET_FREE_TESTS)
        if(NOT TARGET ${root})
            message(FATAL_ERROR "${root} is listed as free of Widgets but no such target exists")
        endif()
        # Breadth first, each target once; a road is the names from the root, joined by " -> ".
        set(seen ${root})
        set(roads ${root})
        while(roads)
            list(POP_FRONT roads road)
            string(REGEX REPLACE "^.* -> " "" last "${road}")
            _orv_linked_targets(${last} linked)
            foreach(next IN LISTS linked)
                if(next STREQUAL "Qt6::Widgets" OR next STREQUAL "Qt::Widgets")
                    message(FATAL_ERROR
                        "${root} draws nothing but links Qt Widgets: ${road} -> ${next}")
                endif()
                if(NOT next IN_LIST seen)
                    list(APPEND seen ${next})
                    list(APPEND roads "${road} -> ${next}")
                endif()
            endforeach()
        endwhile()
    endforeach()
endfunction()
