# SPDX-License-Identifier: BSD-3-Clause
# gm_add_plugin(<target> KIND loader|operator SOURCES <files...>
#               [LIBRARIES <libs...>] [OUTPUT_DIRECTORY <dir>]
#               [INSTALL_DESTINATION <dir>] [NO_INSTALL])
#
# A run-time plug-in: a MODULE library with no link dependency on GM_Api. The
# classes of GM_Api it uses are resolved from the host process, which has the
# library loaded already. It links Qt6::Core and Qt6::Gui, an operator also
# Qt6::Widgets for its panel, and moc and uic run on its sources, so a
# panel's .ui form is simply one of them.
#
# It lands in the build tree where the installed tree has it, so hosts and
# tests find it relative to their own directory: <build>/lib/glowmantle/
# loaders or operators (Glowmantle_LOADERS_INSTALL_DIR and
# Glowmantle_OPERATORS_INSTALL_DIR). It is installed to the same directory
# under the install prefix, or to INSTALL_DESTINATION (Glowmantle_OPERATORS_DIR
# puts it beside the installed Glowmantle's own operators).
#
# A plug-in carries no library search path, in the build tree as installed:
# what it links, the host has loaded, and an empty entry (which CMake pads a
# build path with, for the path it sets at install) would make the dynamic
# loader search the working directory. A plug-in that links a shared library
# of its own sets INSTALL_RPATH on the target ($ORIGIN/... or absolute).

# Inside Glowmantle's own build the layout comes from its top-level
# CMakeLists; through find_package(Glowmantle), from the package.
if(DEFINED GM_LOADERS_INSTALL_DIR)
    set(Glowmantle_LOADERS_INSTALL_DIR "${GM_LOADERS_INSTALL_DIR}")
    set(Glowmantle_OPERATORS_INSTALL_DIR "${GM_OPERATORS_INSTALL_DIR}")
elseif(NOT DEFINED Glowmantle_LOADERS_INSTALL_DIR)
    set(Glowmantle_LOADERS_INSTALL_DIR "lib/glowmantle/loaders")
    set(Glowmantle_OPERATORS_INSTALL_DIR "lib/glowmantle/operators")
endif()

function(gm_add_plugin target)
    cmake_parse_arguments(PARSE_ARGV 1 GM "NO_INSTALL" "KIND;OUTPUT_DIRECTORY;INSTALL_DESTINATION" "SOURCES;LIBRARIES")
    if(GM_KIND STREQUAL "loader")
        set(install_dir "${Glowmantle_LOADERS_INSTALL_DIR}")
        set(qt_libraries Qt6::Core Qt6::Gui)
    elseif(GM_KIND STREQUAL "operator")
        set(install_dir "${Glowmantle_OPERATORS_INSTALL_DIR}")
        set(qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets)
    else()
        message(FATAL_ERROR "gm_add_plugin(${target}): KIND must be loader or operator")
    endif()
    if(NOT GM_OUTPUT_DIRECTORY)
        set(GM_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${install_dir}")
    endif()
    if(NOT GM_INSTALL_DESTINATION)
        set(GM_INSTALL_DESTINATION "${install_dir}")
    endif()

    # Not qt_add_plugin: in Qt 6.4 it drops the sources handed to it.
    add_library(${target} MODULE)
    target_sources(${target} PRIVATE ${GM_SOURCES})
    # The headers only: linking GM_Api would record a dependency on it.
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Glowmantle::GM_Api,INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE ${qt_libraries} ${GM_LIBRARIES})
    # This project's warnings in its own tree only: elsewhere a plug-in keeps
    # the flags of the project that builds it.
    if(TARGET gm_warnings)
        target_link_libraries(${target} PRIVATE gm_warnings)
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX "lib"
        AUTOMOC ON
        AUTOUIC ON
        LIBRARY_OUTPUT_DIRECTORY "${GM_OUTPUT_DIRECTORY}"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "")
    # The registries skip a plug-in, or a whole directory, that its group or
    # every user may write; under a umask of 002 the linker's output would be.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND chmod go-w "$<TARGET_FILE:${target}>" "${GM_OUTPUT_DIRECTORY}"
        VERBATIM)
    if(TARGET GM_Api)
        add_dependencies(${target} GM_Api)
    endif()
    if(NOT GM_NO_INSTALL)
        # Made explicitly, or install makes it after the umask.
        install(DIRECTORY DESTINATION "${GM_INSTALL_DESTINATION}" COMPONENT Runtime DIRECTORY_PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        install(TARGETS ${target} LIBRARY DESTINATION "${GM_INSTALL_DESTINATION}" COMPONENT Runtime)
    endif()
endfunction()
