# A batch conversion and the exports draw through a render view, never the
# drawing window's view: neither the use cases (APP, the batch run of every
# letter) nor the export units of the renderer (RENDER's *_output and
# *_export members) use a symbol of TKorvane2Form.
execute_process(COMMAND nm -C -A --undefined-only ${APP} ${RENDER} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${APP} ${RENDER}: ${rc}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(faults "")
foreach(line IN LISTS lines)
  if(line MATCHES "TKorvane2Form" AND (line MATCHES "libkv_app\\.a:" OR line MATCHES "_(output|export)\\.cpp\\.o:"))
    string(APPEND faults "\n  ${line}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "a batch or export unit uses the drawing window's view:${faults}")
endif()
