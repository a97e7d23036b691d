# What the shipped program needs beyond compiling: the same bytes from every
# build of one commit, and the hardening a distribution checks for. Included
# after the program's install rule.

if(NOT MSVC)
  # No build folder in the binaries: __FILE__ and debug information name
  # files relative to the source and build folders. The build folder is
  # given last, so that GCC tries it first (it may lie in the source folder).
  foreach(_gembroke_target gembroke_core GembrokeConfig)
    target_compile_options(${_gembroke_target} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                                                       "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
  endforeach()
endif()

if(WIN32 AND NOT MSVC)
  # A PE header carries the link time unless told not to.
  target_link_options(GembrokeConfig PRIVATE -Wl,--no-insert-timestamp)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT GEMBROKE_SANITIZE
       AND NOT GEMBROKE_FUZZ)
  # Debian's hardening: checked string and memory functions where the size
  # is known (they need the optimiser), a stack protector, and relocations
  # made read-only before main(). Not under the sanitizers: the checked
  # functions would hide calls from AddressSanitizer.
  foreach(_gembroke_target gembroke_core GembrokeConfig)
    target_compile_options(${_gembroke_target} PRIVATE -fstack-protector-strong
                                                       $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  endforeach()
  target_link_options(GembrokeConfig PRIVATE -Wl,-z,relro -Wl,-z,now)
  if(CMAKE_OBJCOPY)
    # The compilers' and static libraries' version strings serve no one in
    # an installed program (run after the install rule, so also for CPack).
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/GembrokeConfig\"
                    COMMAND_ERROR_IS_FATAL ANY)")
  endif()
endif()
