# The export table of Rule.dll: the module's name and exactly its ordinals.
add_test(NAME export_table
  COMMAND ${CMAKE_COMMAND}
    -DOBJDUMP=${CMAKE_OBJDUMP}
    -DLIBRARY=$<TARGET_FILE:Rule>
    -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/export_table.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/CheckExportTable.cmake)
