# Writes the help2man include file of mivelo-cli: a COMMANDS section with
# each command's own --help, so that the manual page has every option.
set(commands info save measure cue-write cue-split settings verify)
set(text "[COMMANDS]\n")
foreach(command ${commands})
  execute_process(COMMAND ${CLI} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} ${command} --help failed")
  endif()
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REGEX REPLACE "^Usage: " "" help "${help}")
  string(APPEND text ".TP\n.B ${command}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${INCLUDE} "${text}")
