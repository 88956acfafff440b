# The Debian package: `cpack -G DEB` in a build tree (scripts/package makes a Release build for
# it) writes vantreel_<version>_<arch>.deb from the install rules, stripped.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VANTREEL_DEB_ARCH
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantreel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Vantreel developers <developers@vantreel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demo player, with its bundled demo and tools")
# CPack puts the summary first and indents these lines as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION
  "Vantreel plays one packaged real-time demo in full screen: it renders the
scene on the GPU through Vulkan at every display refresh and plays the
soundtrack in step, then quits when the music is over. The bundled demo,
Emberfall, runs for about two and a half minutes.

The tools vantreel-pack, vantreel-render, vantreel-audio and vantreel-live
make and inspect demo packages, draw their frames as PNG images, check their
soundtracks, and play a demo from its sources while it is being edited.")
set(CPACK_DEBIAN_FILE_NAME "vantreel_${PROJECT_VERSION}_${VANTREEL_DEB_ARCH}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VANTREEL_DEB_ARCH})
# graphics rather than games: a games package keeps its programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Any Vulkan driver will do; Mesa's covers most machines, its CPU driver all of them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mesa-vulkan-drivers | vulkan-icd")
include(CPack)
