# JUCE 7.0.5's VST3 client outputs silence whenever a host's buffers for a bus carry a channel
# count other than the bus layout's. Ardour does exactly that on mono tracks with strict I/O: it
# negotiates mono buses and then hands stereo-width buffers.
#
# kelvarin_patch_juce_vst3_client() makes patched copies of the client and of the buffer mapping
# header it uses (juce_VST3Common.h, which JUCE's own VST3 host shares and which stays untouched)
# in the build tree, and points JUCE's VST3 wrapper library (the one Kelvarin_VST3 links) at
# them. The copies are only rewritten when their content changes, so reconfiguring does not
# rebuild the wrapper. A JUCE update that no longer takes the patch stops the configure step
# instead of silently building the unpatched client.

set(KELVARIN_VST3_CLIENT_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-vst3-channel-counts.patch")

function(kelvarin_patch_juce_vst3_client)
    set(wrapper_library juce_audio_plugin_client_VST3)
    if(NOT TARGET ${wrapper_library})
        message(FATAL_ERROR "JUCE's VST3 wrapper library '${wrapper_library}' does not exist")
    endif()

    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client_dir "${modules}/juce_audio_plugin_client")
    set(entry_source "${client_dir}/juce_audio_plugin_client_VST3.cpp")
    set(client_source "${client_dir}/VST3/juce_VST3_Wrapper.cpp")
    get_target_property(processor_modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(mapping_header "${processor_modules}/juce_audio_processors/format_types/juce_VST3Common.h")

    get_target_property(sources ${wrapper_library} INTERFACE_SOURCES)
    list(FIND sources "${entry_source}" entry_index)
    if(entry_index EQUAL -1)
        message(FATAL_ERROR "'${entry_source}' is not a source of ${wrapper_library}: "
                            "the VST3 client patch does not fit this JUCE")
    endif()

    find_program(KELVARIN_PATCH_PROGRAM patch)
    if(NOT KELVARIN_PATCH_PROGRAM)
        message(FATAL_ERROR "The 'patch' program is needed to build the VST3 wrapper")
    endif()

    # Both files ship with CRLF line endings; the patch is kept with LF ones. The header is
    # staged next to the wrapper, which the patch makes include it from there.
    set(staging "${CMAKE_BINARY_DIR}/juce_vst3_client_staging")
    file(REMOVE_RECURSE "${staging}")
    foreach(original IN ITEMS "${client_source}" "${mapping_header}")
        get_filename_component(name "${original}" NAME)
        file(READ "${original}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${staging}/VST3/${name}" "${text}")
    endforeach()

    # No fuzz: a hunk whose context moved in a JUCE update must not land in a guessed place.
    execute_process(
        COMMAND "${KELVARIN_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- --input "${KELVARIN_VST3_CLIENT_PATCH}"
        WORKING_DIRECTORY "${staging}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "Patching JUCE's VST3 client failed:\n${patch_output}")
    endif()

    # The entry file includes "VST3/juce_VST3_Wrapper.cpp" relative to itself, so it picks up the
    # patched wrapper once they sit side by side.
    set(patched_dir "${CMAKE_BINARY_DIR}/juce_vst3_client")
    file(MAKE_DIRECTORY "${patched_dir}/VST3")
    foreach(name IN ITEMS juce_VST3_Wrapper.cpp juce_VST3Common.h)
        file(COPY_FILE "${staging}/VST3/${name}" "${patched_dir}/VST3/${name}" ONLY_IF_DIFFERENT)
    endforeach()
    file(COPY_FILE "${entry_source}" "${patched_dir}/juce_audio_plugin_client_VST3.cpp"
         ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${staging}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${KELVARIN_VST3_CLIENT_PATCH}" "${client_source}" "${mapping_header}" "${entry_source}")

    list(REMOVE_AT sources ${entry_index})
    list(INSERT sources ${entry_index} "${patched_dir}/juce_audio_plugin_client_VST3.cpp")
    set_property(TARGET ${wrapper_library} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
