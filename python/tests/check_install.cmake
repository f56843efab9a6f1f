# Installs the built tree into a fresh prefix and imports the installed
# package with the interpreter it was built for, from outside the build.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DPYTHON= -DPYDIR= -P check_install.cmake
cmake_minimum_required(VERSION 3.20)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
string(CONCAT code "import numpy, tessivar, sys\n"
       "assert tessivar.__file__.startswith(sys.argv[1]), tessivar.__file__\n"
       "raw = (numpy.arange(64 * 48, dtype=numpy.uint16).reshape(48, 64) * 3)\n"
       "assert tessivar.colorize(raw, palette='iron').shape == (48, 64, 3)\n"
       "print('installed package works:', tessivar.__file__)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH PYTHONPATH=${prefix}/${PYDIR}
                        ${PYTHON} -c "${code}" ${prefix}/${PYDIR}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package does not import or render")
endif()
