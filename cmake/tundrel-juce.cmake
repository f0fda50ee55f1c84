# Debian's JUCE, compiled once into one static library that every target links.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(TUNDREL_SYS REQUIRED IMPORTED_TARGET
    alsa freetype2 fontconfig libcurl libpng libjpeg flac vorbisenc vorbisfile vorbis ogg zlib x11)
pkg_check_modules(TUNDREL_JACK IMPORTED_TARGET jack)

add_library(tundrel_juce STATIC)

target_link_libraries(tundrel_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::TUNDREL_SYS
        pthread dl rt)

if(TARGET PkgConfig::TUNDREL_JACK)
    target_link_libraries(tundrel_juce PUBLIC PkgConfig::TUNDREL_JACK)
endif()

target_compile_definitions(tundrel_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_CATCH_UNHANDLED_EXCEPTIONS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_XINERAMA=1
        JUCE_USE_XRANDR=1
        JUCE_USE_XCURSOR=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:tundrel_juce,COMPILE_DEFINITIONS>)

target_include_directories(tundrel_juce SYSTEM
    INTERFACE $<TARGET_PROPERTY:tundrel_juce,INCLUDE_DIRECTORIES>)

# JUCE's own sources are not ours to warn about.
target_compile_options(tundrel_juce PRIVATE -w)

set_target_properties(tundrel_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
