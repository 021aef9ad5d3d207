# Finds the LibreOffice SDK (Debian: libreoffice-dev) and the office it
# belongs to, and makes the C++ headers of the office's UNO types in the
# build tree. Defines the target quillet_uno and
# LIBREOFFICE_PROGRAM_DIR (the office's program folder).

set(LIBREOFFICE_SDK_DIR "" CACHE PATH "The LibreOffice SDK folder (holds bin/cppumaker)")
find_program(LIBREOFFICE_CPPUMAKER cppumaker
  HINTS ${LIBREOFFICE_SDK_DIR}/bin $ENV{OO_SDK_HOME}/bin
  PATHS /usr/lib/libreoffice/sdk/bin
  NO_DEFAULT_PATH)
if(NOT LIBREOFFICE_CPPUMAKER)
  message(FATAL_ERROR
    "The LibreOffice SDK was not found (no cppumaker). Install the Debian packages "
    "libreoffice-dev and libreoffice-calc (scripts/deps does), point LIBREOFFICE_SDK_DIR "
    "at another SDK, or configure with -DQUILLET_CALC=OFF to build without the Calc host.")
endif()
get_filename_component(_sdk_bin ${LIBREOFFICE_CPPUMAKER} DIRECTORY)
get_filename_component(_sdk ${_sdk_bin} DIRECTORY)
find_library(LIBREOFFICE_SAL uno_sal HINTS ${_sdk}/lib NO_DEFAULT_PATH)
find_library(LIBREOFFICE_CPPU uno_cppu HINTS ${_sdk}/lib NO_DEFAULT_PATH)
find_library(LIBREOFFICE_CPPUHELPER uno_cppuhelpergcc3 HINTS ${_sdk}/lib NO_DEFAULT_PATH)
find_path(LIBREOFFICE_INCLUDE_DIR sal/config.h HINTS ${_sdk}/include NO_DEFAULT_PATH)
if(NOT LIBREOFFICE_SAL OR NOT LIBREOFFICE_CPPU OR NOT LIBREOFFICE_CPPUHELPER
   OR NOT LIBREOFFICE_INCLUDE_DIR)
  message(FATAL_ERROR "The LibreOffice SDK in ${_sdk} lacks its UNO libraries or headers; "
                      "reinstall libreoffice-dev.")
endif()
# The SDK's libraries are the office's own: where they really live is the
# office's program folder, with the type libraries the headers come from.
get_filename_component(_sal_real ${LIBREOFFICE_SAL} REALPATH)
get_filename_component(_program ${_sal_real} DIRECTORY)
# Seen by every folder (the tests run that office's own command line).
set(LIBREOFFICE_PROGRAM_DIR ${_program} CACHE INTERNAL "The office's program folder")
set(_types ${LIBREOFFICE_PROGRAM_DIR}/types.rdb ${LIBREOFFICE_PROGRAM_DIR}/types/offapi.rdb)
foreach(rdb IN LISTS _types)
  if(NOT EXISTS ${rdb})
    message(FATAL_ERROR "The office of the LibreOffice SDK has no ${rdb}; install "
                        "libreoffice-calc beside libreoffice-dev.")
  endif()
endforeach()
if(NOT EXISTS ${LIBREOFFICE_PROGRAM_DIR}/soffice.bin)
  message(FATAL_ERROR "No soffice.bin in ${LIBREOFFICE_PROGRAM_DIR}: install libreoffice-calc.")
endif()
message(STATUS "LibreOffice SDK: ${_sdk}; office: ${LIBREOFFICE_PROGRAM_DIR}")

# cppumaker writes nothing unless its output folder is absolute.
set(_headers ${CMAKE_BINARY_DIR}/uno-include)
set(_stamp ${_headers}/.stamp)
add_custom_command(OUTPUT ${_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_headers}
  COMMAND ${LIBREOFFICE_CPPUMAKER} -O ${_headers} ${_types}
  COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
  DEPENDS ${_types}
  COMMENT "Generating the C++ headers of the office's UNO types"
  VERBATIM)
add_custom_target(libreoffice_uno_headers DEPENDS ${_stamp})

add_library(quillet_uno INTERFACE)
target_include_directories(quillet_uno SYSTEM INTERFACE ${_headers}
                           ${LIBREOFFICE_INCLUDE_DIR})
target_compile_definitions(quillet_uno INTERFACE LINUX UNX CPPU_ENV=gcc3)
target_link_libraries(quillet_uno INTERFACE ${LIBREOFFICE_CPPUHELPER} ${LIBREOFFICE_CPPU}
                      ${LIBREOFFICE_SAL})
# The UNO libraries load the office's own (libreglo, libunoidllo …) from its
# program folder: the linker must see them, and so must every program of ours.
target_link_options(quillet_uno INTERFACE
  "LINKER:-rpath-link,${LIBREOFFICE_PROGRAM_DIR}" "LINKER:-rpath,${LIBREOFFICE_PROGRAM_DIR}")
add_dependencies(quillet_uno libreoffice_uno_headers)
# UNO's bridge makes the vtables of remote objects at run time, which the
# sanitizer's type check takes for corrupt objects in every header call.
if(QUILLET_SANITIZE)
  target_compile_options(quillet_uno INTERFACE -fno-sanitize=vptr)
endif()
