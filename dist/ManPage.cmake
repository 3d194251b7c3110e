# Writes the manual page of one program with help2man, from the program's own --help; for zelp
# the help of every command (`zelp help COMMAND`) follows as a section of its own, the commands
# being those the overview lists.
# Writes OUTPUT and OUTPUT.gz.
# Usage: cmake -DHELP2MAN=... -DPROGRAM=path -DNAME=zelp -DVERSION=1.0.0 -DOUTPUT=page.1 -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

set(include_file ${OUTPUT}.include)
set(details "")
if(NAME STREQUAL "zelp")
  set(summary "the reference host of the Postrider transport plug-in")
  # The commands are the first words of the overview's indented lines below "Commands:".
  string(REGEX MATCH "\nCommands:\n(.*)\n\n" commands_block "${overview}")
  string(REGEX MATCHALL "\n  [a-z][a-z-]*" command_words "\n${CMAKE_MATCH_1}")
  set(seen_texts "")
  foreach(word ${command_words})
    string(STRIP "${word}" command)
    execute_process(COMMAND ${PROGRAM} help ${command} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} help ${command} failed (${status})")
    endif()
    # Commands that share a text (inbox and show, menu and convert) get it once.
    string(SHA1 digest "${text}")
    if(text STREQUAL overview OR digest IN_LIST seen_texts)
      continue()
    endif()
    list(APPEND seen_texts ${digest})
    # Shown as written: roff's escape character and control characters at a line start are quoted.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(APPEND details ".SS \"${command}\"\n.nf\n${text}.fi\n")
  endforeach()
elseif(NAME STREQUAL "zelp-server")
  set(summary "the game server of the Direct and directory protocols")
else()
  set(summary "part of Postrider")
endif()

set(include_text "[SEE ALSO]\n")
if(NAME STREQUAL "zelp")
  set(include_text "[COMMANDS]\nEach command's own help, as `zelp COMMAND --help` prints it.\n${details}\n${include_text}zelp-server(1)\n")
else()
  string(APPEND include_text "zelp(1)\n")
endif()
file(WRITE ${include_file} "${include_text}")

execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION} --name=${summary}
                        --section=1 --include=${include_file} --output=${OUTPUT} ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${status})")
endif()
# Installed compressed, as Debian's manual pages are.
file(ARCHIVE_CREATE OUTPUT ${OUTPUT}.gz PATHS ${OUTPUT} FORMAT raw COMPRESSION GZip)
