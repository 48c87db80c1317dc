# movra.exe on a machine without the WebView2 runtime (Wine has none: loading
# WebView2Loader.dll fails with error 126): it names what to install and exits non-zero.
# MOVRA_NO_DIALOGS keeps the message box away so nothing waits for a click.
# Run as: cmake -DRUN=<wine-run> -DMOVRA=<movra.exe> -P runtime_missing.cmake
set(ENV{MOVRA_NO_DIALOGS} 1)
execute_process(COMMAND "${RUN}" "${MOVRA}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 60)
set(all "${out}${err}")
if(status EQUAL 0 OR NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "movra.exe without the runtime ended with `${status}`, expected a non-zero exit:\n${all}")
endif()
foreach(expected "Microsoft Edge WebView2 Runtime" "https://developer.microsoft.com/microsoft-edge/webview2/"
    "WebView2Loader.dll could not be loaded")
  string(FIND "${all}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "movra.exe did not say `${expected}`:\n${all}")
  endif()
endforeach()
message(STATUS "movra.exe exited with ${status} and named the runtime to install")
