# Writes the Debian package's copyright file and changelog from LICENSE and
# CHANGELOG.md, so that both stay the one place to edit.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DPACKAGE=... -DMAINTAINER=... -P DebianDocs.cmake
#
# LICENSE: a first line "License: <short name>", lines "Copyright (C) <years>
# <holder>", and the text. CHANGELOG.md: entries "## [<version>] - <date>",
# their text in paragraphs, "### " headings and "- " bullets.
cmake_minimum_required(VERSION 3.25)

set(_width 76)

# Appends TEXT to the list OUT as lines of at most _width columns, the first
# after FIRST, the rest after REST.
function(wrap_text out text first rest)
  string(REGEX REPLACE "[ \t\n]+" ";" _words "${text}")
  set(_lines ${${out}})
  set(_line "")
  set(_lead "${first}")
  foreach(_word IN LISTS _words)
    if(_word STREQUAL "")
      continue()
    endif()
    if(_line STREQUAL "")
      set(_line "${_lead}${_word}")
    else()
      string(REGEX REPLACE "@(SEMICOLON|LBRACKET|RBRACKET)@" "." _measured "${_line} ${_word}")
      string(LENGTH "${_measured}" _length)
      if(_length GREATER _width)
        list(APPEND _lines "${_line}")
        set(_lead "${rest}")
        set(_line "${_lead}${_word}")
      else()
        string(APPEND _line " ${_word}")
      endif()
    endif()
  endforeach()
  if(NOT _line STREQUAL "")
    list(APPEND _lines "${_line}")
  endif()
  set(${out} "${_lines}" PARENT_SCOPE)
endfunction()

# Sets OUT to the RFC 5322 date of midnight UTC on YYYY-MM-DD.
function(debian_date out iso)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is not a date like 2026-12-17")
  endif()
  math(EXPR _year "${CMAKE_MATCH_1}")
  math(EXPR _month "1${CMAKE_MATCH_2} - 100")
  math(EXPR _day "1${CMAKE_MATCH_3} - 100")
  # Sakamoto's rule for the day of the week (0 = Sunday).
  set(_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR _index "${_month} - 1")
  list(GET _offsets ${_index} _offset)
  set(_y ${_year})
  if(_month LESS 3)
    math(EXPR _y "${_y} - 1")
  endif()
  math(EXPR _weekday "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_offset} + ${_day}) % 7")
  set(_days Sun Mon Tue Wed Thu Fri Sat)
  set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET _days ${_weekday} _dayName)
  list(GET _months ${_index} _monthName)
  set(${out} "${_dayName}, ${CMAKE_MATCH_3} ${_monthName} ${_year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# --- copyright -------------------------------------------------------------
file(STRINGS "${SOURCE_DIR}/LICENSE" _license_lines)
list(POP_FRONT _license_lines _first)
if(NOT _first MATCHES "^License: (.+)$")
  message(FATAL_ERROR "LICENSE must begin with a line \"License: <short name>\"")
endif()
set(_short_name "${CMAKE_MATCH_1}")
set(_holders "")
set(_text "")
foreach(_line IN LISTS _license_lines)
  if(_line MATCHES "^Copyright \\([Cc]\\) (.+)$")
    list(APPEND _holders "${CMAKE_MATCH_1}")
  endif()
  if(_line STREQUAL "")
    string(APPEND _text " .\n")
  else()
    string(APPEND _text " ${_line}\n")
  endif()
endforeach()
if(NOT _holders)
  message(FATAL_ERROR "LICENSE names no \"Copyright (C) <years> <holder>\"")
endif()
string(REGEX REPLACE "^( \\.\n)+" "" _text "${_text}")
string(REGEX REPLACE "( \\.\n)+$" "" _text "${_text}")
list(JOIN _holders "\n " _holders)
file(WRITE "${OUTPUT_DIR}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: GembrokeConfig\n"
     "\n"
     "Files: *\n"
     "Copyright: ${_holders}\n"
     "License: ${_short_name}\n"
     "${_text}")

# --- changelog -------------------------------------------------------------
# CMake lists split at ';' and stop splitting inside '[...]': those
# characters travel as place holders until the file is written.
file(READ "${SOURCE_DIR}/CHANGELOG.md" _changelog)
string(REPLACE ";" "@SEMICOLON@" _changelog "${_changelog}")
string(REPLACE "[" "@LBRACKET@" _changelog "${_changelog}")
string(REPLACE "]" "@RBRACKET@" _changelog "${_changelog}")
string(REPLACE "\n" ";" _changelog_lines "${_changelog}")
set(_out "")
set(_entry "")
set(_pending "")
set(_pending_kind "")

macro(flush_pending)
  if(_pending_kind STREQUAL "bullet")
    wrap_text(_entry "${_pending}" "    - " "      ")
  elseif(_pending_kind STREQUAL "text")
    wrap_text(_entry "${_pending}" "  * " "    ")
  endif()
  set(_pending "")
  set(_pending_kind "")
endmacro()

macro(close_entry)
  flush_pending()
  if(_version)
    list(APPEND _out "${PACKAGE} (${_version}) unstable@SEMICOLON@ urgency=medium" "" ${_entry} ""
         " -- ${MAINTAINER}  ${_date}" "")
  endif()
  set(_entry "")
endmacro()

set(_version "")
foreach(_line IN LISTS _changelog_lines)
  if(_line MATCHES "^## @LBRACKET@(.+)@RBRACKET@ - ([0-9-]+)")
    close_entry()
    set(_version "${CMAKE_MATCH_1}")
    debian_date(_date "${CMAKE_MATCH_2}")
  elseif(NOT _version OR _line MATCHES "^## ")
    # The file's preamble, or an entry not yet released.
    close_entry()
    set(_version "")
  elseif(_line MATCHES "^### (.+)$")
    flush_pending()
    wrap_text(_entry "${CMAKE_MATCH_1}:" "  * " "    ")
  elseif(_line MATCHES "^- (.*)$")
    flush_pending()
    set(_pending "${CMAKE_MATCH_1}")
    set(_pending_kind "bullet")
  elseif(_line STREQUAL "")
    flush_pending()
  else()
    if(_pending_kind STREQUAL "")
      set(_pending_kind "text")
    endif()
    string(APPEND _pending " ${_line}")
  endif()
endforeach()
close_entry()
if(NOT _out)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## [<version>] - <date>\"")
endif()
list(POP_BACK _out)
list(JOIN _out "\n" _out)
string(REPLACE "@SEMICOLON@" ";" _out "${_out}")
string(REPLACE "@LBRACKET@" "[" _out "${_out}")
string(REPLACE "@RBRACKET@" "]" _out "${_out}")
file(WRITE "${OUTPUT_DIR}/changelog" "${_out}\n")
