# What is installed, and the Debian package made of it (cpack, run by tools/package.sh).

# The project has no web home yet; the reserved .invalid domain stands in until it has one.
set(TONESCAN_HOMEPAGE "https://tonescan.invalid" CACHE STRING "The project's web home; the AppStream screenshot lies under it")
set(TONESCAN_APP_ID "invalid.tonescan.Tonescan" CACHE STRING "The AppStream component id: the web home's name reversed")
option(TONESCAN_ICONS "Make the menu icon from the program's own screen (needs ImageMagick)" OFF)

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tonescan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tonescan)

# The copyright file in Debian's form, with the licence's text from LICENSE: indented by one
# blank, an empty line as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " LICENCE_TEXT " ${licence}")
configure_file(${PACKAGING}/copyright.in ${PACKAGING_OUT}/copyright @ONLY)
configure_file(${PACKAGING}/tonescan.metainfo.xml.in ${PACKAGING_OUT}/${TONESCAN_APP_ID}.metainfo.xml @ONLY)

# Manual page and changelog gzipped without a time stamp, so the same sources give the same package.
function(gzipped source target)
  add_custom_command(OUTPUT ${PACKAGING_OUT}/${target}
    COMMAND gzip -9 -n -c ${source} > ${PACKAGING_OUT}/${target}
    DEPENDS ${source} VERBATIM)
endfunction()
gzipped(${CMAKE_SOURCE_DIR}/doc/tonescan.1 tonescan.1.gz)
gzipped(${PACKAGING}/changelog changelog.gz)
set(generated_files ${PACKAGING_OUT}/tonescan.1.gz ${PACKAGING_OUT}/changelog.gz)

set(ICON_SIZES 16 24 32 48 64 128 256)
if(TONESCAN_ICONS)
  find_program(CONVERT convert REQUIRED)
  # The spectrum of a dialled digit in DTMF mode, cut from the program's screen (the two tones'
  # bars under the panel's digits) and squared.
  set(screen ${PACKAGING_OUT}/screen.png)
  add_custom_command(OUTPUT ${screen}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/screenshot.sh $<TARGET_FILE:tonescan> ${screen}
    DEPENDS tonescan ${CMAKE_SOURCE_DIR}/tools/screenshot.sh VERBATIM)
  foreach(size ${ICON_SIZES})
    set(icon ${PACKAGING_OUT}/icons/${size}/tonescan.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGING_OUT}/icons/${size}
      COMMAND ${CONVERT} ${screen} -crop 180x330+170+56 +repage -filter Box -resize ${size}x${size}! -strip ${icon}
      DEPENDS ${screen} VERBATIM)
    list(APPEND generated_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
add_custom_target(generated_files ALL DEPENDS ${generated_files})

install(FILES ${PACKAGING_OUT}/tonescan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING}/tonescan.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PACKAGING_OUT}/${TONESCAN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${PACKAGING}/tonescan.bash-completion DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME tonescan)
# bash-completion loads a command's completion when that command is first completed; the
# variables, completed before any command is named, need it loaded when the shell starts.
install(FILES ${PACKAGING}/tonescan.bash-completion-start DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/bash_completion.d
  RENAME tonescan)
file(WRITE ${PACKAGING_OUT}/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/bash_completion.d/tonescan\n")
install(FILES ${PACKAGING_OUT}/copyright ${PACKAGING_OUT}/changelog.gz DESTINATION ${DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonescan)
set(CPACK_PACKAGE_VENDOR "The tonescan developers")
set(CPACK_PACKAGE_CONTACT "The tonescan developers <tonescan@tonescan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio spectrum analyser with DTMF and CTCSS decoders")
set(CPACK_PACKAGE_DESCRIPTION "tonescan shows a live bar spectrum of the audio input, reads\n\
telephone keypad digits (DTMF) and sub-audible squelch tones (CTCSS) off the\n\
air or off a recording, keeps a time-stamped log, dials DTMF numbers and\n\
generates CTCSS tones. tonescan batch decodes archives of recordings into one\n\
report. It is a DOS program for a Sound Blaster card and a VGA screen, running\n\
on an emulated PC of its own.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TONESCAN_HOMEPAGE})
# dpkg-shlibdeps finds the linked libraries; SDL2 (window, sound) and Xlib (the display's errors)
# are loaded at run time, where it cannot see them. SDL_GetTicks64 came with SDL 2.0.18,
# XSetIOErrorExitHandler with libX11 1.7.0.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.18), libx11-6 (>= 2:1.7.0)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sox, parallel")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PACKAGING_OUT}/conffiles)
include(CPack)
