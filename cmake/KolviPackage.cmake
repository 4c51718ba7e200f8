# The Debian package (scripts/package runs CPack over the Release build):
# the program in /usr/bin, the speech engine in /usr/libexec/kolvi (a
# program only the application runs) and its configuration in
# /usr/share/kolvi, the desktop entry, the icons, the AppStream metadata,
# and what packaging/ adds: the copyright file, the changelog and the manual
# page. The project packages itself, so the package is native: its version
# is the project's, without a Debian revision.
#
# The libraries the programs link come from dpkg-shlibdeps. What is loaded
# at run time without being linked is named here: the recogniser's model,
# the Qt Quick modules the views import (Debian's QML module packages do not
# pull in one another), the fonts the views are pinned to, and FFmpeg's
# libraries (loaded when audio is first decoded or converted; Debian names
# their packages after their major versions). The calendar service's client
# libraries, loaded when the calendars are first read, are recommended with
# the service itself: without them Kolvi runs without calendars.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kolvi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local-first meeting recorder with live transcripts and grounded notes")
set(CPACK_PACKAGE_DESCRIPTION "Kolvi records the microphone and the call (everything the computer plays) into
crash-safe WAV files, transcribes them live through a local speech engine,
drafts meeting notes whose every point quotes the transcript, and keeps a
library of meetings with saved versions and a 30-day Recently deleted area.
Nothing leaves the computer but the calls to the connector service the user
sets up.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KOLVI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_kolvi_runtime
  pocketsphinx-en-us
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qt-labs-folderlistmodel
  fonts-dejavu-core)
find_package(PkgConfig REQUIRED)
pkg_check_modules(_kolvi_ffmpeg REQUIRED libavformat libavcodec libswresample libavutil)
foreach(_kolvi_library libavformat libavcodec libswresample libavutil)
  string(REGEX MATCH "^[0-9]+" _kolvi_major "${_kolvi_ffmpeg_${_kolvi_library}_VERSION}")
  list(APPEND _kolvi_runtime "${_kolvi_library}${_kolvi_major}")
endforeach()
list(JOIN _kolvi_runtime ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The desktop services Kolvi talks to: the calendars, the keyring for the
# connector key, a sound server, and Qt's Wayland platform.
set(_kolvi_recommends evolution-data-server)
foreach(_kolvi_soname IN LISTS KOLVI_EDS_SONAMES)
  execute_process(COMMAND dpkg-query --search "*/${_kolvi_soname}" OUTPUT_VARIABLE _kolvi_found
    RESULT_VARIABLE _kolvi_status ERROR_QUIET)
  if(_kolvi_status EQUAL 0 AND _kolvi_found MATCHES "^([^:]+)")
    list(APPEND _kolvi_recommends ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES _kolvi_recommends)
list(APPEND _kolvi_recommends gnome-keyring "pipewire-pulse | pulseaudio" qt6-wayland)
list(JOIN _kolvi_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
