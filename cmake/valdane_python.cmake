# The Python library that an executable using the binding or the interpreter links.
#
# Tests and benchmarks link the shared libpython3.11.so. The programs that embed Python
# (valdane-cli, valdane-run) set the target property VALDANE_STATIC_PYTHON and link Debian's
# static libpython3.11.a instead: its code is built without -fPIC and calls its own functions
# directly rather than through the PLT, so that pure Python runs at /usr/bin/python3's speed (the
# shared library costs about a quarter). Like /usr/bin/python3 they are then linked without PIE
# (the archive's objects are not position independent) and with -export-dynamic, so that the
# extension modules that Python loads (lib-dynload, numpy, matplotlib) find the C API in the
# program itself.
#
#   valdane_static_python(<target>)    makes <target> one of those programs

set(VALDANE_PYTHON_ARCHIVE
    ${Python_LIBRARY_DIRS}/libpython${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}.a)
if(NOT EXISTS ${VALDANE_PYTHON_ARCHIVE})
  find_file(VALDANE_PYTHON_ARCHIVE_FOUND libpython${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}.a
            PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/x86_64-linux-gnu NO_DEFAULT_PATH)
  if(NOT VALDANE_PYTHON_ARCHIVE_FOUND)
    message(FATAL_ERROR "no static Python library beside ${Python_LIBRARIES} (Debian: libpython3-dev)")
  endif()
  set(VALDANE_PYTHON_ARCHIVE ${VALDANE_PYTHON_ARCHIVE_FOUND})
endif()
message(STATUS "Programs embed Python from ${VALDANE_PYTHON_ARCHIVE}")

add_library(valdane_python_library INTERFACE)
set(static "$<BOOL:$<TARGET_PROPERTY:VALDANE_STATIC_PYTHON>>")
# The archive's own needs (pyexpat, zlib, the math and dynamic loading libraries) follow it.
target_link_libraries(valdane_python_library INTERFACE
  "$<IF:${static},${VALDANE_PYTHON_ARCHIVE};expat;z;m;dl;util;Threads::Threads,Python::Python>")
target_link_options(valdane_python_library INTERFACE "$<${static}:-no-pie;-Wl,-export-dynamic>")
unset(static)

function(valdane_static_python target)
  set_target_properties(${target} PROPERTIES VALDANE_STATIC_PYTHON ON POSITION_INDEPENDENT_CODE OFF)
endfunction()
