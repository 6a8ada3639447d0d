# Install rules, the CMake package, the pkg-config file and the Debian package.
# Installed layout (under the prefix):
#   include/{plix,optira}/...           public headers, paths as in the sources
#   <libdir>/libZorvex.*.so*            the five libraries
#   <libdir>/managed/*.dll              managed assemblies ("managed/" beside the libraries)
#   <libdir>/cmake/ZorvexOptiraFramework/   package configuration
#   <libdir>/pkgconfig/zorvex-optira-framework.pc
include(CMakePackageConfigHelpers)

set(ZORVEX_LIBRARIES
    Zorvex.Plix.Core:PlixCore
    Zorvex.Plix.Scripting:PlixScripting
    Zorvex.Optira.Core:OptiraCore
    Zorvex.Plix.Interop:PlixInterop
    Zorvex.Optira.Framework:OptiraFramework
)
set(ZORVEX_LIBRARY_TARGETS)
foreach(entry IN LISTS ZORVEX_LIBRARIES)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 target)
    list(GET entry 1 exportName)
    set_target_properties(${target} PROPERTIES
        EXPORT_NAME ${exportName}
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        # Installed libraries find each other wherever the prefix is.
        INSTALL_RPATH "$ORIGIN")
    add_library(Zorvex::${exportName} ALIAS ${target})
    list(APPEND ZORVEX_LIBRARY_TARGETS ${target})
endforeach()

set(ZORVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZorvexOptiraFramework)

install(TARGETS ${ZORVEX_LIBRARY_TARGETS}
    EXPORT ZorvexOptiraFrameworkTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(folder platform/plix/include platform/scripting/include platform/interop/include platform/optira/include)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp" PATTERN "ArchiveTesting.hpp" EXCLUDE)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/optira/Framework DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/optira
    FILES_MATCHING PATTERN "*.hpp")

# The scripting library looks for the assemblies in managed/ beside itself.
get_property(ZORVEX_MANAGED_OUTPUTS GLOBAL PROPERTY ZORVEX_MANAGED_OUTPUTS)
install(FILES ${ZORVEX_MANAGED_OUTPUTS} ${CMAKE_BINARY_DIR}/bin/managed/Zorvex.Plix.Scripting.Net.dll
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/managed)

install(EXPORT ZorvexOptiraFrameworkTargets
    NAMESPACE Zorvex::
    DESTINATION ${ZORVEX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZorvexOptiraFrameworkConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ZorvexOptiraFrameworkConfig.cmake
    INSTALL_DESTINATION ${ZORVEX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZorvexOptiraFrameworkConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/ZorvexOptiraFrameworkConfig.cmake
    ${PROJECT_BINARY_DIR}/ZorvexOptiraFrameworkConfigVersion.cmake
    DESTINATION ${ZORVEX_INSTALL_CMAKEDIR})

# pkg-config: the prefix is the one given at install time (cmake --install
# --prefix, or /usr in the Debian package), so that pkg-config can drop the
# system folders from its flags.
set(ZORVEX_PC_PREFIX "@ZORVEX_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorvex-optira-framework.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig-template/zorvex-optira-framework.pc @ONLY)
install(CODE "
    set(ZORVEX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig-template/zorvex-optira-framework.pc\"
        \"${PROJECT_BINARY_DIR}/pkgconfig-install/zorvex-optira-framework.pc\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
        TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig-install/zorvex-optira-framework.pc\")
")

# Debian package: cpack -G DEB in the build folder of a top-level build.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()
set(CPACK_PACKAGE_NAME zorvex-optira-framework)
set(CPACK_PACKAGE_VENDOR "Zorvex")
set(CPACK_PACKAGE_CONTACT "Zorvex Optira Framework developers <optira@zorvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tool block library of the Zorvex Optira tool framework")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# Debug information stays in the build; the package carries stripped libraries.
set(CPACK_STRIP_FILES ON)
# Shared library dependencies come from dpkg-shlibdeps; the rest is needed at
# run time (the C# compiler, Mono's class libraries) or by the headers and the
# CMake package (find_dependency of RTTR, cereal and Boost).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mono-runtime, mono-mcs, librttr-dev, libcereal-dev, libboost-dev")
include(CPack)
