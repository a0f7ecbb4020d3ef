# The Debian package: what it installs (install() rules) and how CPack's DEB generator
# packs it (scripts/package builds it; tests/package installs it). Everything it
# installs is made in build/package/: the five programs stripped (torvex stripped
# first, then the fonts' datafile appended, since stripping drops what is appended),
# the manual pages with the version and date filled in, compressed, and the docs.
# The version is PROJECT_VERSION; the date is that of the changelog's top entry, which
# must be for that version.
find_program(GZIP gzip REQUIRED)

set(package_dir ${CMAKE_BINARY_DIR}/package)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

# --- the release date, from the changelog's top entry
file(STRINGS ${packaging}/debian/changelog changelog_lines)
list(GET changelog_lines 0 changelog_top)
if(NOT changelog_top MATCHES "^torvex \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the top entry is not for version "
                      "${PROJECT_VERSION}; add an entry for it")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    string(LENGTH "${CMAKE_MATCH_1}" day_digits)
    set(day ${CMAKE_MATCH_1})
    if(day_digits EQUAL 1)
      set(day 0${day})
    endif()
    if(month LESS 10)
      set(month 0${month})
    endif()
    set(TORVEX_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})
    break()
  endif()
endforeach()
if(NOT TORVEX_RELEASE_DATE)
  message(FATAL_ERROR "packaging/debian/changelog: no date in the top entry's trailer line")
endif()

set(package_outputs)

# --- the programs, stripped as Debian's tools strip them
set(strip_options --remove-section=.comment --remove-section=.note)
# torvex_package_program(TARGET NAME [APPEND_DATAFILE]): the target's file stripped into
# build/package/bin/NAME; APPEND_DATAFILE appends torvex.dat after the strip (the strip
# would drop it).
function(torvex_package_program target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "APPEND_DATAFILE" "" "")
  set(out ${package_dir}/bin/${name})
  set(append)
  set(datafile)
  set(comment "Stripping ${target} for the package as ${name}")
  if(arg_APPEND_DATAFILE)
    set(append COMMAND ${ALLEGRO_EXEDAT} ${out} ${TORVEX_DATAFILE})
    set(datafile ${TORVEX_DATAFILE})
    set(comment "${comment}, then appending torvex.dat")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/bin
    COMMAND ${CMAKE_STRIP} ${strip_options} -o ${out} $<TARGET_FILE:${target}>
    ${append}
    DEPENDS ${target} ${datafile}
    COMMENT "${comment}"
    VERBATIM)
  set(package_outputs ${package_outputs} ${out} PARENT_SCOPE)
endfunction()

torvex_package_program(torvex torvex APPEND_DATAFILE)
torvex_package_program(torvex-analyse torvex-analyse)
torvex_package_program(pilot torvex-pilot)
torvex_package_program(rt_probe torvex-probe)
torvex_package_program(torvex-trigger-test torvex-trigger-test)

# --- manual pages and docs, compressed as Debian wants them (gzip -9n: no name, no
# time stamp, so the same sources give the same bytes)
# torvex_package_gzip(FILE): FILE.gz beside FILE.
function(torvex_package_gzip file)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${GZIP} -9nkf ${file}
    DEPENDS ${file}
    VERBATIM)
  set(package_outputs ${package_outputs} ${file}.gz PARENT_SCOPE)
endfunction()

set(TORVEX_MAN_PAGES torvex.1 torvex.cfg.5 torvex-analyse.1 torvex-pilot.1 torvex-probe.1
                     torvex-new-study.1 torvex-trigger-test.1)
foreach(page IN LISTS TORVEX_MAN_PAGES)
  configure_file(${packaging}/man/${page}.in ${package_dir}/man/${page} @ONLY)
  torvex_package_gzip(${package_dir}/man/${page})
endforeach()
configure_file(${packaging}/debian/changelog ${package_dir}/doc/changelog COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${package_dir}/doc/README.md COPYONLY)
torvex_package_gzip(${package_dir}/doc/changelog)
torvex_package_gzip(${package_dir}/doc/README.md)

add_custom_target(torvex_package_files ALL DEPENDS ${package_outputs})

# --- what goes where (CPack installs under /usr)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${package_dir}/bin/torvex ${package_dir}/bin/torvex-analyse
                 ${package_dir}/bin/torvex-pilot ${package_dir}/bin/torvex-probe
                 ${package_dir}/bin/torvex-trigger-test ${packaging}/torvex-new-study
        DESTINATION bin)
install(FILES ${asset_files} ${PROJECT_SOURCE_DIR}/config/torvex.cfg
              ${PROJECT_SOURCE_DIR}/tools/pilot/demo.cfg
        DESTINATION share/torvex)
install(FILES ${packaging}/debian/copyright ${package_dir}/doc/changelog.gz
              ${package_dir}/doc/README.md.gz
        DESTINATION share/doc/torvex)
foreach(page IN LISTS TORVEX_MAN_PAGES)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${package_dir}/man/${page}.gz DESTINATION share/man/man${section})
endforeach()

# cpack packs what is built; it builds nothing itself (scripts/package builds
# torvex_package_files first), so that a package never waits for the tests' build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# --- the package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "torvex maintainers <maintainers@users.noreply.c-seed-603adf29.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF) # stripped above; stripping torvex again would drop its fonts
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # torvex_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "go/no-go reversal-learning experiment for psychology labs")
# The extended description; the synopsis line is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen experiment on Allegro 4: a subject learns which of two pictures
to answer with the space bar, through practice, reversal phases and
extinction, with a reward or punish sound and a running score. Every trial is
appended to a tab-separated data file and synced to disk; a summary report is
written at the end.
.
The package holds the experiment (torvex); the analysis program
(torvex-analyse: tables, figures, a BIDS dataset, a PDF report of the study
with its data-quality flags, learning models fitted to every subject, and
the parameter recovery that checks what a design can estimate); a simulated
participant to pilot a configuration (torvex-pilot); a probe that checks the
response times a machine records (torvex-probe); the EEG trigger wiring test
(torvex-trigger-test); and torvex-new-study, which makes a study folder. The
program can be given the right to raise its own scheduling priority at
installation.")
# The libraries come from the programs themselves (dpkg-shlibdeps); beside them what
# the programs start or the maintainer scripts run: xmessage (x11-utils) shows every
# message of the program, among them the one about a data file it cannot write;
# setcap and getcap (libcap2-bin) and debconf grant or withdraw the priority.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "debconf (>= 0.5) | debconf-2.0, libcap2-bin, x11-utils")
# The pilot and the probe run the program on a private X server; the experiment itself
# does not need one, and the pilot can use the lab's display instead (--display).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xvfb)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${packaging}/debian/templates ${packaging}/debian/config ${packaging}/debian/postinst
    ${packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
