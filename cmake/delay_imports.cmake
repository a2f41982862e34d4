# Delayed imports of system DLLs that start-up never calls: the DLL is loaded on
# the first call of one of its functions instead of with the program, which
# keeps its load time (and that of the DLLs it pulls in) out of start-up.
#
#   velm_delay_import(<target> <dll> <Function@N> ...)
#
# makes the static library <target> holding the delayed imports of the listed
# functions (Name@N as in exports.cmake). Link it just before the DLL's plain
# import library: listed functions bind to the delayed import, any other to the
# plain one.
function(velm_delay_import target dll)
  set(dir ${CMAKE_BINARY_DIR}/delay_imports)
  set(def "LIBRARY ${dll}\nEXPORTS\n")
  foreach(function IN LISTS ARGN)
    velm_target_symbol(symbol "${function}")
    string(APPEND def "  ${symbol}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/${target}.def CONTENT "${def}" @ONLY)
  add_custom_command(
    OUTPUT ${dir}/lib${target}.a
    COMMAND ${VELM_DLLTOOL} -k -d ${dir}/${target}.def -D ${dll} -y ${dir}/lib${target}.a
    DEPENDS ${dir}/${target}.def
    COMMENT "Delayed imports of ${dll}")
  add_custom_target(${target}_lib DEPENDS ${dir}/lib${target}.a)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${dir}/lib${target}.a)
  add_dependencies(${target} ${target}_lib)
endfunction()

# The file dialogs (the Unicode layer), opening a document (the shell's dialogs),
# the joysticks (frame input), the clock of sprite drawing and the timer
# resolution of the run are first used well after the main window. The common controls and dropped files are set up right
# after the extraction and with the main window: comctl32 and shell32 load on a
# second thread beside a large inflate of the pack (Runtime/shell/startup/library_preload.h),
# or where first called when the pack has none.
velm_delay_import(velm_delay_comdlg32 comdlg32.dll
  GetOpenFileNameA@4 GetOpenFileNameW@4 GetSaveFileNameA@4 GetSaveFileNameW@4)
velm_delay_import(velm_delay_comctl32 comctl32.dll InitCommonControls@0)
velm_delay_import(velm_delay_shell32 shell32.dll ShellExecuteExW@4 DragAcceptFiles@8 DragFinish@4 DragQueryFileW@16)
velm_delay_import(velm_delay_winmm winmm.dll joyGetDevCapsW@12 joyGetPosEx@8 timeGetTime@0
  timeBeginPeriod@4 timeEndPeriod@4)
