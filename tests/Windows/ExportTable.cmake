# The export table of Rule.dll: the module's name and exactly its ordinals.
add_test(NAME export_table
  COMMAND ${CMAKE_COMMAND}
    -DOBJDUMP=${CMAKE_OBJDUMP}
    -DLIBRARY=$<TARGET_FILE:Rule>
    -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/export_table.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/CheckExportTable.cmake)

# The module's entry routine is the one the C runtime's start-up calls: a C
# name with the WINAPI convention (DllMain, or _DllMain@12 on 32-bit Windows).
# Under any other name the runtime would link its own default routine instead.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(entry_symbol "_DllMain@12")
else()
  set(entry_symbol "DllMain")
endif()
add_test(NAME entry_routine_symbol
  COMMAND ${CMAKE_COMMAND}
    -DNM=${CMAKE_NM}
    "-DOBJECTS=$<TARGET_OBJECTS:rule_objects>"
    -DSYMBOL=${entry_symbol}
    -P ${CMAKE_CURRENT_LIST_DIR}/CheckEntrySymbol.cmake)
