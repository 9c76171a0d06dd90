# make deb: one Debian package, clipwerk_<version>_<arch>.deb, built by CPack from the
# install rules (the programs, libtagloom and its header, the desktop entry and icons, the
# manual, Setting.ini, the manual pages and the package documents), installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clipwerk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Clipwerk developers")
set(CPACK_PACKAGE_CONTACT "The Clipwerk developers <clipwerk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "edit movie and sound files without re-encoding")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://clipwerk.example.org/")
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Clipwerk separates the video and the sound of a movie file, unites the video"
  "of one file with the sound of another, joins files and cuts time sections out"
  "of them, for AVI (also OpenDML), WAV, Windows Media (WMV, WMA) and FLV files."
  "The compressed data are copied as they are, so nothing is encoded again."
  ""
  "The package holds the window program Clipwerk, the command-line program"
  "clipwerk-cli and the FLV library Tagloom with its header.")
# The shared libraries' packages come from dpkg-shlibdeps; Qt's own translations are
# loaded at run time, so no library dependency names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# Without a font for Japanese every Japanese text is boxes; the window works without one, so
# the font is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic")
# libtagloom is public: its shlibs entry (programs built against it depend on this
# version) and the ldconfig trigger that updates the loader's cache. CPack also calls
# ldconfig from postinst and postrm, which the trigger makes redundant but not wrong.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
file(WRITE ${CMAKE_BINARY_DIR}/package-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Files in the package belong to root, whoever builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
