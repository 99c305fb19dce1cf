# The Debian package (scripts/package): the install rules under /usr, the
# run-time libraries the program and its engine modules (lib/quorindel)
# link derived by dpkg-shlibdeps, and by hand only what is loaded without
# being linked.
set(QUORINDEL_PACKAGE_MAINTAINER "Quorindel developers <packages@quorindel.app>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorindel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorindel")
set(CPACK_PACKAGE_CONTACT "${QUORINDEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translate text and documents between languages")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorindel translates what you type or paste as you write, keeps a history of\n"
    "translations, translates whole documents and, with downloaded language\n"
    "packages, translates without a connection.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORINDEL_DEFAULT_SITE_ORIGIN}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: the SVG image and icon plugins,
# OpenBLAS (opened by the offline engine), the hicolor theme the icon is
# installed into, and the GStreamer plugins Qt Multimedia plays and records
# through (without them it fails instead of reporting an error), Qt's TIFF
# reader, and the English trained data text recognition reads with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libopenblas0, hicolor-icon-theme, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, qt6-image-formats-plugins, tesseract-ocr-eng")
# The on-device speech model; without it transcription on the device is
# unavailable. curl sends the feedback mail; without it Send fails. A local
# dictionary server answers word look-ups.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pocketsphinx-en-us, curl")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dictd")

include(CPack)
