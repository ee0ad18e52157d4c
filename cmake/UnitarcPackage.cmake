# The Debian package: `cmake --build build --target package` writes unitarc_<version>_<arch>.deb.
#
# The host program's folder is installed whole as /usr/lib/<multiarch>/unitarc (a private
# folder of architecture-dependent files, out of the linker's paths): hostwork finds the plug-in,
# libconnsrc.so and the template database beside itself, and the previews start their reader
# programs from the folder of the library that holds them. /usr/bin only links to the two
# programs. A program started there keeps the plug-in's work folders in the user's folder
# (host/svc, HOSTWORK_INSTALLED_FOLDER).

set(unitarc_lib ${UNITARC_INSTALL_DIR})
set(unitarc_shipped hostwork unitarc unitarc-reader unitarc-pdfprobe unitarc_plugin connsrc hostsvc hostwidgets)
install(TARGETS ${unitarc_shipped}
  RUNTIME DESTINATION ${unitarc_lib}
  # Libraries are read, not run: no execute bit, as Debian has them. The folder is a private
  # one: no library there is for others to link.
  LIBRARY DESTINATION ${unitarc_lib} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ NAMELINK_SKIP)
install(FILES ${UNITARC_TEMPLATE} DESTINATION ${unitarc_lib}/System/API/BSJDW)

# Relative links, so that the package installs anywhere a root is unpacked.
set(unitarc_links ${CMAKE_BINARY_DIR}/packaging/bin)
file(MAKE_DIRECTORY ${unitarc_links})
foreach(program hostwork unitarc)
  file(CREATE_LINK ../${unitarc_lib}/${program} ${unitarc_links}/${program} SYMBOLIC)
  install(FILES ${unitarc_links}/${program} DESTINATION bin)
endforeach()

set(unitarc_packaging ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${unitarc_packaging}/unitarc.desktop DESTINATION share/applications)
install(FILES ${unitarc_packaging}/unitarc.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${unitarc_packaging}/copyright DESTINATION share/doc/unitarc)

# Manual pages and the changelog go compressed, without a time stamp, as Debian keeps them.
find_program(UNITARC_GZIP gzip REQUIRED)
set(unitarc_compressed)
configure_file(${unitarc_packaging}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
foreach(source man/hostwork.1 man/unitarc.1 ${CMAKE_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  get_filename_component(input ${source} ABSOLUTE BASE_DIR ${unitarc_packaging})
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${UNITARC_GZIP} -9 -n -c ${input} > ${output}
    DEPENDS ${input} VERBATIM)
  list(APPEND unitarc_compressed ${output})
endforeach()
add_custom_target(unitarc_packaging_files ALL DEPENDS ${unitarc_compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/hostwork.1.gz ${CMAKE_BINARY_DIR}/packaging/unitarc.1.gz
  DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/unitarc)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME unitarc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${UNITARC_PACKAGE_PREFIX})
set(CPACK_PACKAGE_CONTACT "UNITARC maintainers <maintainers@users.noreply.c-seed-731e8079.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audited-entity materials: plug-in, host program and command-line tool")
set(CPACK_PACKAGE_DESCRIPTION
  "UNITARC keeps the audited entities of an audit project: their basic\n"
  "information and four trees of materials (financial data, financial, business\n"
  "and audit materials), imported from and written to zip data packages,\n"
  "previewed and arranged in a Chinese desktop interface.\n"
  "\n"
  "The package holds the plug-in library, hostwork (the host program it runs\n"
  "in), the unitarc command-line tool for scripted imports, packages and\n"
  "listings, and a menu entry.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries of the host's folder depend on each other; dpkg-shlibdeps finds them there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${UNITARC_HOST_DIR})
# What is loaded by name rather than linked: Qt's Chinese texts, a font with Chinese glyphs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
