# The editor's two pictures, embedded as a generated table of named resources (JUCE's binary
# data format: data, size and original file name per resource name, names looked up by their
# 31-multiplier string hash). Unlike juce_add_binary_data, the table is regenerated whenever a
# picture changes, not only when the list of files does.
function(kelvarin_add_resources target)
    set(one_value_args NAMESPACE HEADER_NAME)
    set(multi_value_args SOURCES)
    cmake_parse_arguments(ARG "" "${one_value_args}" "${multi_value_args}" ${ARGN})

    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(MAKE_DIRECTORY "${folder}")
    set(list_file "${folder}/input_file_list")
    list(JOIN ARG_SOURCES "\n" newline_list)
    file(WRITE "${list_file}.in" "${newline_list}\n")
    configure_file("${list_file}.in" "${list_file}" COPYONLY)

    set(outputs "${folder}/${ARG_HEADER_NAME}")
    list(LENGTH ARG_SOURCES count)
    foreach(index RANGE 1 ${count})
        list(APPEND outputs "${folder}/BinaryData${index}.cpp")
    endforeach()

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" "${folder}" "${list_file}"
        DEPENDS "${list_file}" ${ARG_SOURCES}
        COMMENT "Embedding the editor's pictures"
        VERBATIM)

    add_library(${target} STATIC ${outputs})
    target_include_directories(${target} INTERFACE "${folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
