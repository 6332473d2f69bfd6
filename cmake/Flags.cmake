# vidora_flags: the compile and link flags every target of the project is built with, as a
# usage requirement. base and os2_types carry it, so whatever links any part of ours (the tests'
# and benchmarks' own targets too) is built the same way.
add_library(vidora_flags INTERFACE)
target_compile_options(vidora_flags INTERFACE -Wall -Wextra)
# 64-bit file sizes, inode numbers and times on a 32-bit target too (no change on a 64-bit one):
# without them stat() fails with EOVERFLOW on a file past 2 GiB, on a 64-bit inode number or on
# a date after January 2038, and such an "alps" would not be seen. They change the size of
# ino_t, off_t and time_t, so every unit must agree on them: a usage requirement, not a choice.
target_compile_definitions(vidora_flags INTERFACE _FILE_OFFSET_BITS=64 _TIME_BITS=64)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GNU-unique symbols would mark a plug-in as never unloadable: GCC's -fno-gnu-unique, given
  # through a driver options file (no_gnu_unique.gccopts) so that compile_commands.json holds only driver
  # options clang accepts too, and clang-tidy or clangd reads a GCC build's database as it is.
  target_compile_options(vidora_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-specs=${CMAKE_CURRENT_LIST_DIR}/no_gnu_unique.gccopts>)
endif()
if(WERROR)
  target_compile_options(vidora_flags INTERFACE -Werror)
endif()
if(SANITIZE STREQUAL "address")
  target_compile_options(vidora_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vidora_flags INTERFACE -fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  target_compile_options(vidora_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vidora_flags INTERFACE -fsanitize=thread)
elseif(NOT SANITIZE STREQUAL "")
  message(FATAL_ERROR "SANITIZE must be address, thread or empty")
endif()
if(THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "THREAD_SAFETY needs clang: CC=clang CXX=clang++ (make thread-safety does)")
  endif()
  # The parts' own locking. Tests reach into a module's globals from one thread, outside its
  # locks, on purpose (the tuning table, a reset between tests): targets under tests/ are left out.
  target_compile_options(vidora_flags INTERFACE
    $<$<NOT:$<PATH:IS_PREFIX,${PROJECT_SOURCE_DIR}/tests,$<TARGET_PROPERTY:SOURCE_DIR>>>:-Wthread-safety>)
endif()
if(FUZZ)
  # Coverage for everything the targets link; the targets themselves add the fuzzer main.
  target_compile_options(vidora_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(vidora_flags INTERFACE -fsanitize=address,undefined)
endif()
