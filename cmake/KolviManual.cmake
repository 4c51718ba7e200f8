# Writes the manual page of the program from what it prints for "--help" and
# "--version", so that the page and the help cannot drift apart:
#
#   cmake -DPROGRAM=<kolvi> -DDATE=<yyyy-mm-dd> -DGZIP=<gzip> -DOUTPUT=<kolvi.1.gz> -P KolviManual.cmake
#
# The help's first line ("Usage: <name> <arguments>") gives the synopsis, its
# second line the summary (the NAME line and the description). A line that
# ends in ":" opens a section: the first one of options is OPTIONS, a later
# one a subsection of it. Two spaces, a flag with its value, two spaces or
# more and a text describe one flag; more deeply indented lines continue the
# text. The page is compressed the way Debian wants (gzip -9n: no file name
# or time stamp inside).

cmake_minimum_required(VERSION 3.25)

foreach(_variable PROGRAM DATE GZIP OUTPUT)
  if(NOT DEFINED ${_variable})
    message(FATAL_ERROR "KolviManual.cmake needs -D${_variable}=...")
  endif()
endforeach()

function(_kolvi_ask argument out)
  execute_process(COMMAND ${PROGRAM} ${argument} RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${argument} ended with ${status}: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff reads it: a backslash is written \e, a hyphen \- (flags are
# typed as shown), and a line starting with a period or a quote stays text.
function(_kolvi_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A flag in bold and its value in italics, the angle brackets kept.
function(_kolvi_roff_flag flag value out)
  _kolvi_roff("${flag}" flag)
  set(text "\\fB${flag}\\fR")
  if(NOT value STREQUAL "")
    _kolvi_roff("${value}" value)
    set(text "${text} <\\fI${value}\\fR>")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

_kolvi_ask(--help usage)
_kolvi_ask(--version version)
string(STRIP "${version}" version)
string(STRIP "${usage}" usage)

# The help as a list of lines; a semicolon in it stands aside meanwhile.
string(ASCII 31 semicolon)
string(REPLACE ";" "${semicolon}" usage "${usage}")
string(REPLACE "\n" ";" lines "${usage}")

list(POP_FRONT lines synopsis summary)
if(NOT synopsis MATCHES "^Usage: ([^ ]+) ?(.*)$")
  message(FATAL_ERROR "${PROGRAM} --help begins with no usage line: ${synopsis}")
endif()
set(name ${CMAKE_MATCH_1})
set(arguments ${CMAKE_MATCH_2})
string(TOUPPER "${name}" title)
# The NAME line: the summary from a small letter and without its period.
string(SUBSTRING "${summary}" 0 1 first)
string(SUBSTRING "${summary}" 1 -1 rest)
string(TOLOWER "${first}" first)
string(REGEX REPLACE "\\.$" "" rest "${rest}")
_kolvi_roff("${name}" roff_name)
_kolvi_roff("${first}${rest}" whatis)
_kolvi_roff("${arguments}" roff_arguments)
_kolvi_roff("${summary}" roff_summary)
_kolvi_roff("${version}" roff_version)

set(page ".TH ${title} 1 \"${DATE}\" \"${roff_version}\" \"User Commands\"
.SH NAME
${roff_name} \\- ${whatis}
.SH SYNOPSIS
.B ${roff_name}
${roff_arguments}
.SH DESCRIPTION
${roff_summary}
")
set(options_seen FALSE)
set(in_flag FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    set(in_flag FALSE)
  elseif(line MATCHES "^([^ ].*):$")
    set(heading "${CMAKE_MATCH_1}")
    set(of_options FALSE)
    if(heading MATCHES "^Options")
      set(of_options TRUE)
    endif()
    _kolvi_roff("${heading}" heading)
    if(of_options AND NOT options_seen)
      string(APPEND page ".SH OPTIONS\n")
      set(options_seen TRUE)
    elseif(of_options)
      string(APPEND page ".SS \"${heading}\"\n")
    else()
      string(TOUPPER "${heading}" heading)
      string(APPEND page ".SH \"${heading}\"\n")
    endif()
    set(in_flag FALSE)
  elseif(line MATCHES "^  ([^ ]+)( <([^>]+)>)?  +([^ ].*)$")
    set(what "${CMAKE_MATCH_4}")
    _kolvi_roff_flag("${CMAKE_MATCH_1}" "${CMAKE_MATCH_3}" tag)
    _kolvi_roff("${what}" what)
    string(APPEND page ".TP\n${tag}\n${what}\n")
    set(in_flag TRUE)
  elseif(in_flag AND line MATCHES "^    +([^ ].*)$")
    _kolvi_roff("${CMAKE_MATCH_1}" more)
    string(APPEND page "${more}\n")
  elseif(line MATCHES "^([^ ].*)$")
    _kolvi_roff("${CMAKE_MATCH_1}" text)
    string(APPEND page ".PP\n${text}\n")
    set(in_flag FALSE)
  else()
    message(FATAL_ERROR "${PROGRAM} --help has a line the manual page cannot place: \"${line}\"")
  endif()
endforeach()
string(REPLACE "${semicolon}" ";" page "${page}")

get_filename_component(_folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${_folder})
file(WRITE ${OUTPUT}.roff "${page}")
execute_process(COMMAND ${GZIP} -9n -c ${OUTPUT}.roff OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT}.roff)
