# The JUCE plug-in: shared code (target Kelvarin, a static library) plus the VST3, LV2 and
# Standalone wrappers. kelvarin_plugin_code lets tests, tools and benchmarks link the shared
# code with the same JUCE configuration.
find_package(JUCE CONFIG REQUIRED)

# The LV2 and VST3 wrappers build from patched clients: see cmake/JuceClientPatches.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/JuceClientPatches.cmake)
kelvarin_patch_juce_clients()

set(KELVARIN_LV2_URI "https://kelvarin.audio/plugins/kelvarin")

juce_add_plugin(Kelvarin
    PRODUCT_NAME "KELVARIN"
    COMPANY_NAME "Kelvarin Audio"
    COMPANY_WEBSITE "https://kelvarin.audio"
    BUNDLE_ID "audio.kelvarin.kelvarin"
    PLUGIN_MANUFACTURER_CODE Kelv
    PLUGIN_CODE Kvrn
    FORMATS VST3 LV2 Standalone
    LV2URI "${KELVARIN_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Dynamics EQ
)

target_sources(Kelvarin PRIVATE ${KELVARIN_JUCE_SOURCES})

# The editor (namespace kelvarin_ui) and its embedded pictures.
file(GLOB KELVARIN_UI_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/source/ui/*.cpp")
target_sources(Kelvarin PRIVATE ${KELVARIN_UI_SOURCES})
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
kelvarin_add_resources(kelvarin_resources
    NAMESPACE KelvarinResources
    HEADER_NAME KelvarinResources.h
    SOURCES
        "${CMAKE_SOURCE_DIR}/resources/rostro_gold.png"
        "${CMAKE_SOURCE_DIR}/resources/ostrel_wave.png")
if(KELVARIN_UBSAN)
    # Only the processor's and the editor's own sources: JUCE's module sources in this target stay
    # uninstrumented.
    set_property(SOURCE ${KELVARIN_JUCE_SOURCES} ${KELVARIN_UI_SOURCES} APPEND PROPERTY COMPILE_OPTIONS
        ${KELVARIN_UBSAN})
endif()
target_include_directories(Kelvarin PUBLIC "${CMAKE_SOURCE_DIR}/source")

target_compile_definitions(Kelvarin
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # Debian's JUCE defines the URI from the product name before LV2URI is read.
        JucePlugin_LV2URI="${KELVARIN_LV2_URI}"
)

target_link_libraries(Kelvarin
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        kelvarin_dsp
        kelvarin_resources
        juce::juce_recommended_config_flags
)

# Consumers of the shared code outside the plug-in wrappers (tests, render tool, benchmarks).
add_library(kelvarin_plugin_code INTERFACE)
target_link_libraries(kelvarin_plugin_code INTERFACE Kelvarin)
target_include_directories(kelvarin_plugin_code INTERFACE
    $<TARGET_PROPERTY:Kelvarin,INCLUDE_DIRECTORIES>)
target_compile_definitions(kelvarin_plugin_code INTERFACE
    $<TARGET_PROPERTY:Kelvarin,COMPILE_DEFINITIONS>)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
