# JUCE 7.0.5's LV2 client copies from every audio input port on each run, so a host that
# leaves the optional sidechain ports unconnected (as lv2:connectionOptional allows) makes it
# read through a null pointer. Its dsp.ttl also never flags sidechain ports as such.
#
# kelvarin_patch_juce_lv2_client() makes a patched copy of the client in the build tree and
# points JUCE's LV2 wrapper library (the one Kelvarin_LV2 links) at that copy instead of the
# original. The copy is only rewritten when its content changes, so reconfiguring does not
# rebuild the wrapper. A JUCE update that no longer takes the patch stops the configure step
# instead of silently building the unpatched client.

set(KELVARIN_LV2_CLIENT_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-lv2-optional-inputs.patch")

function(kelvarin_patch_juce_lv2_client)
    set(wrapper_library juce_audio_plugin_client_LV2)
    if(NOT TARGET ${wrapper_library})
        message(FATAL_ERROR "JUCE's LV2 wrapper library '${wrapper_library}' does not exist")
    endif()

    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client_dir "${modules}/juce_audio_plugin_client")
    set(entry_source "${client_dir}/juce_audio_plugin_client_LV2.cpp")
    set(client_source "${client_dir}/LV2/juce_LV2_Client.cpp")

    get_target_property(sources ${wrapper_library} INTERFACE_SOURCES)
    list(FIND sources "${entry_source}" entry_index)
    if(entry_index EQUAL -1)
        message(FATAL_ERROR "'${entry_source}' is not a source of ${wrapper_library}: "
                            "the LV2 client patch does not fit this JUCE")
    endif()

    find_program(KELVARIN_PATCH_PROGRAM patch)
    if(NOT KELVARIN_PATCH_PROGRAM)
        message(FATAL_ERROR "The 'patch' program is needed to build the LV2 wrapper")
    endif()

    # The client ships with CRLF line endings; the patch is kept with LF ones.
    set(staging "${CMAKE_BINARY_DIR}/juce_lv2_client_staging")
    file(REMOVE_RECURSE "${staging}")
    file(READ "${client_source}" client_text)
    string(REPLACE "\r\n" "\n" client_text "${client_text}")
    file(WRITE "${staging}/LV2/juce_LV2_Client.cpp" "${client_text}")

    execute_process(
        COMMAND "${KELVARIN_PATCH_PROGRAM}" -p1 --batch --forward --no-backup-if-mismatch
                --reject-file=- --input "${KELVARIN_LV2_CLIENT_PATCH}"
        WORKING_DIRECTORY "${staging}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "Patching JUCE's LV2 client failed:\n${patch_output}")
    endif()

    # The entry file includes "LV2/juce_LV2_Client.cpp" relative to itself, so it picks up the
    # patched client once both sit side by side.
    set(patched_dir "${CMAKE_BINARY_DIR}/juce_lv2_client")
    file(MAKE_DIRECTORY "${patched_dir}/LV2")
    file(COPY_FILE "${staging}/LV2/juce_LV2_Client.cpp" "${patched_dir}/LV2/juce_LV2_Client.cpp"
         ONLY_IF_DIFFERENT)
    file(COPY_FILE "${entry_source}" "${patched_dir}/juce_audio_plugin_client_LV2.cpp"
         ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${staging}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${KELVARIN_LV2_CLIENT_PATCH}" "${client_source}" "${entry_source}")

    list(REMOVE_AT sources ${entry_index})
    list(INSERT sources ${entry_index} "${patched_dir}/juce_audio_plugin_client_LV2.cpp")
    set_property(TARGET ${wrapper_library} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
