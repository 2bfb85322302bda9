# tolvane_copy_data_files(target): the keyword dictionary and the template beside the target's
# executable, which is the program folder it reads them from.
function(tolvane_copy_data_files target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${PROJECT_SOURCE_DIR}/data/xsldic.xml ${PROJECT_SOURCE_DIR}/data/template.xml
            $<TARGET_FILE_DIR:${target}>)
endfunction()
