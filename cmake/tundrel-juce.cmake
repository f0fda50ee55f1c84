# Debian's JUCE, each module compiled once into a static library of its own that links the
# modules it builds on, so a library takes only the modules it names:
#   tundrel_juce_core, _events, _data_structures, _audio_basics, _audio_formats,
#   _audio_devices, _dsp (no window), and _graphics, _gui (juce_gui_basics with
#   juce_gui_extra, which call each other) on the GUI side. No layer calls the plug-in
#   modules (juce_audio_processors, juce_audio_utils), so they are not built.
# tundrel_juce is all of them. Every JUCE library and every target that uses one compiles with
# the same settings (tundrel_juce_settings), so each JUCE class has one definition everywhere.
# A target sees the headers of only the modules it links (each library hands on a folder of its
# own, juce-modules/<module>, that holds only its module), and the GUI modules' headers and
# defines only when it does not carry TUNDREL_WITHOUT_GUI: a layer whose JUCE list names no GUI
# library carries it (tundrel-layers.cmake), so it gets no GUI from a layer it builds on.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian strips JUCE's bundled codecs and image libraries: the system's stand in.
pkg_check_modules(TUNDREL_JUCE_CORE_SYS REQUIRED IMPORTED_TARGET libcurl zlib)
pkg_check_modules(TUNDREL_JUCE_GRAPHICS_SYS REQUIRED IMPORTED_TARGET freetype2 libpng libjpeg)
pkg_check_modules(TUNDREL_JUCE_GUI_SYS REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(TUNDREL_JUCE_FORMATS_SYS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
pkg_check_modules(TUNDREL_JUCE_DEVICES_SYS REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(TUNDREL_JACK IMPORTED_TARGET jack)

set(TUNDREL_JUCE_MODULES
    core events data_structures audio_basics audio_formats audio_devices dsp
    graphics gui_basics gui_extra)

add_library(tundrel_juce_settings INTERFACE)
target_compile_features(tundrel_juce_settings INTERFACE cxx_std_17)
target_link_libraries(tundrel_juce_settings INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
target_compile_definitions(tundrel_juce_settings INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    "$<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>"
    LINUX=1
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
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# juce_graphics alone is not marked available: on Linux the mark only makes juce_audio_devices.h
# include juce_graphics.h, whose colour table gives every file that includes it a static
# initialiser calling into juce_graphics, and no sound library could then do without the GUI.
# The GUI modules' marks go only to the targets that see their headers; they change no class of
# the other modules (on Linux they are read only by the GUI modules themselves).
set(TUNDREL_JUCE_GUI_MODULES graphics gui_basics gui_extra)
set(TUNDREL_JUCE_GUI_DEFINES JUCE_MODULE_AVAILABLE_juce_gui_basics=1 JUCE_MODULE_AVAILABLE_juce_gui_extra=1)
foreach(module IN LISTS TUNDREL_JUCE_MODULES)
    if(NOT module IN_LIST TUNDREL_JUCE_GUI_MODULES)
        target_compile_definitions(tundrel_juce_settings INTERFACE JUCE_MODULE_AVAILABLE_juce_${module}=1)
    endif()
endforeach()

# JUCE's own sources see every module and every mark, as they always have.
add_library(tundrel_juce_build INTERFACE)
target_include_directories(tundrel_juce_build SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(tundrel_juce_build INTERFACE ${TUNDREL_JUCE_GUI_DEFINES})

# One folder per module, holding that module alone: its folders made anew and each of its files a
# link, so a walk up out of the module ("<juce_core/../juce_graphics/...>") stays in the view
# instead of reaching JUCE's whole module folder through a link to the module itself.
set(TUNDREL_JUCE_MODULE_VIEWS "${PROJECT_BINARY_DIR}/juce-modules")
file(REMOVE_RECURSE "${TUNDREL_JUCE_MODULE_VIEWS}")
foreach(module IN LISTS TUNDREL_JUCE_MODULES)
    set(view "${TUNDREL_JUCE_MODULE_VIEWS}/juce_${module}/juce_${module}")
    file(GLOB_RECURSE module_files RELATIVE "${JUCE_MODULES_DIR}/juce_${module}" "${JUCE_MODULES_DIR}/juce_${module}/*")
    foreach(file IN LISTS module_files)
        get_filename_component(file_folder "${view}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${file_folder}")
        file(CREATE_LINK "${JUCE_MODULES_DIR}/juce_${module}/${file}" "${view}/${file}" SYMBOLIC)
    endforeach()
endforeach()
# A JUCE library's own sources take the whole module folder (tundrel_juce_build), not these.
set(tundrel_outside_juce "$<NOT:$<BOOL:$<TARGET_PROPERTY:TUNDREL_JUCE_LIBRARY>>>")
set(tundrel_sees_gui "$<AND:${tundrel_outside_juce},$<NOT:$<BOOL:$<TARGET_PROPERTY:TUNDREL_WITHOUT_GUI>>>>")

# tundrel_juce_module(<library> MODULES <juce module>... DEPS <library>... LIBS <system library>...)
function(tundrel_juce_module name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEPS;LIBS" ${ARGN})
    set(target tundrel_juce_${name})
    add_library(${target} STATIC)
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(module_sources juce::juce_${module} INTERFACE_JUCE_MODULE_SOURCES)
        target_sources(${target} PRIVATE ${module_sources})
    endforeach()
    target_link_libraries(${target} PUBLIC tundrel_juce_settings PRIVATE tundrel_juce_build PUBLIC ${ARG_LIBS})
    foreach(dep IN LISTS ARG_DEPS)
        target_link_libraries(${target} PUBLIC tundrel_juce_${dep})
    endforeach()
    # What the targets that link the library see of it.
    foreach(module IN LISTS ARG_MODULES)
        set(folder "$<${tundrel_outside_juce}:${TUNDREL_JUCE_MODULE_VIEWS}/juce_${module}>")
        if(module IN_LIST TUNDREL_JUCE_GUI_MODULES)
            set(folder "$<${tundrel_sees_gui}:${TUNDREL_JUCE_MODULE_VIEWS}/juce_${module}>")
            if("JUCE_MODULE_AVAILABLE_juce_${module}=1" IN_LIST TUNDREL_JUCE_GUI_DEFINES)
                target_compile_definitions(${target} INTERFACE
                    "$<${tundrel_sees_gui}:JUCE_MODULE_AVAILABLE_juce_${module}=1>")
            endif()
        endif()
        target_include_directories(${target} SYSTEM INTERFACE "${folder}")
    endforeach()
    # JUCE's own sources are not ours to warn about.
    target_compile_options(${target} PRIVATE -w)
    set_target_properties(${target} PROPERTIES
        TUNDREL_JUCE_LIBRARY ON
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    set_property(GLOBAL APPEND PROPERTY TUNDREL_JUCE_LIBRARIES ${name})
    set_property(GLOBAL PROPERTY TUNDREL_JUCE_DEPS_${name} "${ARG_DEPS}")
    set_property(GLOBAL PROPERTY TUNDREL_JUCE_MODULES_${name} "${ARG_MODULES}")
endfunction()

tundrel_juce_module(core MODULES core LIBS juce::juce_atomic_wrapper PkgConfig::TUNDREL_JUCE_CORE_SYS pthread dl rt)
tundrel_juce_module(events MODULES events DEPS core)
tundrel_juce_module(data_structures MODULES data_structures DEPS events)
tundrel_juce_module(audio_basics MODULES audio_basics DEPS core)
tundrel_juce_module(audio_formats MODULES audio_formats DEPS audio_basics LIBS PkgConfig::TUNDREL_JUCE_FORMATS_SYS)
tundrel_juce_module(audio_devices MODULES audio_devices DEPS audio_basics events LIBS PkgConfig::TUNDREL_JUCE_DEVICES_SYS)
if(TARGET PkgConfig::TUNDREL_JACK)
    target_link_libraries(tundrel_juce_audio_devices PUBLIC PkgConfig::TUNDREL_JACK)
endif()
tundrel_juce_module(dsp MODULES dsp DEPS audio_formats)
tundrel_juce_module(graphics MODULES graphics DEPS events LIBS PkgConfig::TUNDREL_JUCE_GRAPHICS_SYS)
tundrel_juce_module(gui MODULES gui_basics gui_extra DEPS graphics data_structures LIBS PkgConfig::TUNDREL_JUCE_GUI_SYS)

add_library(tundrel_juce INTERFACE)
get_property(tundrel_juce_libraries GLOBAL PROPERTY TUNDREL_JUCE_LIBRARIES)
foreach(name IN LISTS tundrel_juce_libraries)
    target_link_libraries(tundrel_juce INTERFACE tundrel_juce_${name})
endforeach()
