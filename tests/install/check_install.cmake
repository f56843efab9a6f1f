# Installs the built tree into a fresh prefix, then builds and runs a
# separate consumer against it, once through find_package(Tessivar) and
# once through pkg-config.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCONSUMER_DIR= -DLIBDIR= -DINCLUDEDIR=
#         -DC_COMPILER= -DGENERATOR= -DPKG_CONFIG= -DREADELF=
#         [-DTOOLCHAIN=<toolchain file> -DEMULATOR=<command list>] -P check_install.cmake

cmake_minimum_required(VERSION 3.20)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE ";" " " shown "${ARGN}")
  message("$ ${shown}\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${shown}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(libdir ${prefix}/${LIBDIR})
foreach(f ${INCLUDEDIR}/tessivar.h ${LIBDIR}/libtessivar.so ${LIBDIR}/libtessivar.so.1
          ${LIBDIR}/cmake/Tessivar/TessivarConfig.cmake
          ${LIBDIR}/cmake/Tessivar/TessivarConfigVersion.cmake
          ${LIBDIR}/pkgconfig/tessivar.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT IS_SYMLINK ${libdir}/libtessivar.so OR NOT IS_SYMLINK ${libdir}/libtessivar.so.1)
  message(FATAL_ERROR "libtessivar.so and libtessivar.so.1 must be links to the versioned file")
endif()
if(READELF)
  run(${READELF} -d ${libdir}/libtessivar.so.1)
  if(NOT run_output MATCHES "SONAME[^\n]*\\[libtessivar\\.so\\.1\\]")
    message(FATAL_ERROR "installed library lacks SONAME libtessivar.so.1")
  endif()
  # The run-time dependencies stay the C and C++ runtimes: the Highway forms
  # use Highway's headers only, so nothing of libhwy may be linked
  # (sanitizer builds add their runtimes).
  string(REGEX MATCHALL "NEEDED[^\n]*\\[[^]\n]*\\]" needed_lines "${run_output}")
  foreach(line IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([^]]*)\\].*" "\\1" lib "${line}")
    if(NOT lib MATCHES "^(libstdc\\+\\+|libm|libgcc_s|libc|ld-linux[-a-z0-9_.]*|libasan|libubsan|libtsan)\\.so")
      message(FATAL_ERROR "installed library needs ${lib}; its run-time dependencies must stay the C and C++ runtimes")
    endif()
  endforeach()
  if(NOT needed_lines)
    message(FATAL_ERROR "readelf -d shows no NEEDED entries:\n${run_output}")
  endif()
endif()

# 1. CMake package.
set(cbuild ${WORK_DIR}/consumer-cmake)
set(toolchain_arg "")
if(TOOLCHAIN)
  set(toolchain_arg -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cbuild} -G ${GENERATOR} ${toolchain_arg}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${cbuild})
# A sanitizer build of the library must not stop the plain consumer.
set(run_env LD_LIBRARY_PATH=${libdir} ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0)
run(${CMAKE_COMMAND} -E env ${run_env} ${EMULATOR} ${cbuild}/consumer)

# 2. pkg-config.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
  set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
  run(${PKG_CONFIG} --modversion tessivar)
  string(STRIP "${run_output}" version)
  if(NOT version VERSION_EQUAL "1.0.0")
    message(FATAL_ERROR "pkg-config reports version '${version}'")
  endif()
  run(${PKG_CONFIG} --cflags --libs tessivar)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  run(${C_COMPILER} -std=c99 -o ${WORK_DIR}/consumer-pc ${CONSUMER_DIR}/consumer.c ${pc_flags})
  run(${CMAKE_COMMAND} -E env ${run_env} ${EMULATOR} ${WORK_DIR}/consumer-pc)
else()
  message(FATAL_ERROR "pkg-config not found (scripts/install-deps.sh installs it)")
endif()
