# Two of JUCE 7.0.5's plug-in clients fail in real hosts, and both are built here from patched
# copies instead of the originals:
#
# - LV2, one patch per fault, applied in this order:
#   - optional-inputs: the client copies from every audio input port on each run, so a host that
#     leaves the optional sidechain ports unconnected (as lv2:connectionOptional allows) makes it
#     read through a null pointer. Its dsp.ttl also never flags sidechain ports as such.
#   - host-bypass: the client writes the lv2:enabled port into the bypass parameter before every
#     block (an unconnected port reading as enabled), undoing bypass automation and state.
#   - latency: run() reads the processor's plain latency int while the message thread writes it.
#   - parameter-values: a host's value between a parameter's steps runs snapped while the host
#     keeps the unsnapped one, so a restored project differs from what was heard; scale points
#     in dsp.ttl are normalised values in a denormalised range.
#   - port-names: audio ports are named "Audio In 1" ... instead of after their buses.
# - VST3: the client outputs silence whenever a host's buffers for a bus carry a channel count
#   other than the bus layout's. Ardour does exactly that on mono tracks with strict I/O: it
#   negotiates mono buses and then hands stereo-width buffers. The fix lives in the buffer
#   mapping header juce_VST3Common.h, which JUCE's own VST3 host shares and which stays
#   untouched: the patched wrapper includes a patched copy of it instead.
#
# kelvarin_patch_juce_client(FORMAT PATCHES PATCH... FILES FILE...) copies the FILEs (originals
# from the JUCE modules) side by side into <build>/juce_<format>_client/<FORMAT>/, applies the
# PATCHes there in order and points JUCE's wrapper library for that format (the one
# Kelvarin_<FORMAT> links, and nothing else) at a copy of the client's entry file next to them. Copies are only rewritten when their
# content changes, so reconfiguring does not rebuild the wrapper. A JUCE update that no longer
# takes a patch stops the configure step instead of silently building the unpatched client:
# no fuzz, so a hunk whose context moved never lands in a guessed place.

function(kelvarin_patch_juce_client format)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PATCHES;FILES")
    set(originals ${ARG_FILES})
    set(wrapper_library juce_audio_plugin_client_${format})
    if(NOT TARGET ${wrapper_library})
        message(FATAL_ERROR "JUCE's ${format} wrapper library '${wrapper_library}' does not exist")
    endif()

    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(entry_source "${modules}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
    get_target_property(sources ${wrapper_library} INTERFACE_SOURCES)
    list(FIND sources "${entry_source}" entry_index)
    if(entry_index EQUAL -1)
        message(FATAL_ERROR "'${entry_source}' is not a source of ${wrapper_library}: "
                            "the ${format} client patch does not fit this JUCE")
    endif()

    find_program(KELVARIN_PATCH_PROGRAM patch)
    if(NOT KELVARIN_PATCH_PROGRAM)
        message(FATAL_ERROR "The 'patch' program is needed to build the ${format} wrapper")
    endif()

    # The originals ship with CRLF line endings; the patches are kept with LF ones.
    string(TOLOWER "${format}" lower)
    set(staging "${CMAKE_BINARY_DIR}/juce_${lower}_client_staging")
    file(REMOVE_RECURSE "${staging}")
    foreach(original IN LISTS originals)
        get_filename_component(name "${original}" NAME)
        file(READ "${original}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${staging}/${format}/${name}" "${text}")
    endforeach()

    foreach(patch_file IN LISTS ARG_PATCHES)
        execute_process(
            COMMAND "${KELVARIN_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- --input "${patch_file}"
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "Patching JUCE's ${format} client with ${patch_file} failed:\n${patch_output}")
        endif()
    endforeach()

    # The entry file includes "<FORMAT>/<client>.cpp" relative to itself, so it picks up the
    # patched files once they all sit side by side.
    set(patched_dir "${CMAKE_BINARY_DIR}/juce_${lower}_client")
    file(MAKE_DIRECTORY "${patched_dir}/${format}")
    foreach(original IN LISTS originals)
        get_filename_component(name "${original}" NAME)
        file(COPY_FILE "${staging}/${format}/${name}" "${patched_dir}/${format}/${name}" ONLY_IF_DIFFERENT)
    endforeach()
    file(COPY_FILE "${entry_source}" "${patched_dir}/juce_audio_plugin_client_${format}.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${staging}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES} ${originals} "${entry_source}")

    list(REMOVE_AT sources ${entry_index})
    list(INSERT sources ${entry_index} "${patched_dir}/juce_audio_plugin_client_${format}.cpp")
    set_property(TARGET ${wrapper_library} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

function(kelvarin_patch_juce_clients)
    get_target_property(client_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    get_target_property(processor_modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(patches "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches")

    kelvarin_patch_juce_client(LV2
        PATCHES
            "${patches}/juce-7.0.5-lv2-optional-inputs.patch"
            "${patches}/juce-7.0.5-lv2-host-bypass.patch"
            "${patches}/juce-7.0.5-lv2-latency.patch"
            "${patches}/juce-7.0.5-lv2-parameter-values.patch"
            "${patches}/juce-7.0.5-lv2-port-names.patch"
        FILES "${client_modules}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    kelvarin_patch_juce_client(VST3
        PATCHES "${patches}/juce-7.0.5-vst3-channel-counts.patch"
        FILES
            "${client_modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
            "${processor_modules}/juce_audio_processors/format_types/juce_VST3Common.h")
endfunction()
