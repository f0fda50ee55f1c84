# Each folder under src/ is one static library, tundrel_<folder>, made of the
# .cpp files found in it. A folder names the layers it builds on with DEPS and the
# JUCE libraries it calls with JUCE (see tundrel-juce.cmake); a layer calls only
# into what it names (directly or through it), so the layers link in one pass, and
# tests/layering checks that, by symbols and by includes.
#
# The windows and components that show a layer live in the window wing, src/window/<folder>/,
# a library of its own, tundrel_<folder>_ui. It builds on the layer itself and on UI_DEPS, and
# calls the JUCE libraries UI_JUCE (gui when not named), which the layer below it does without.
# So every folder is one library: the window's above the engine, the engine above the
# instruments and devices, then clips, audio and ui, then fx and app, then platform.
#
# A library sees JUCE's GUI modules (headers and defines) only when its own JUCE list
# reaches them, never through a layer it builds on; its sources compile from a copy of its
# folder made of links (layer-sources/<library>/), so an include that walks up out of the
# folder ("../ui/theme.h") finds nothing. The copy lies under a chain of empty folders, so that
# a walk up of a few folders more meets only them instead of the checkout around a build folder
# inside it; what a walk of any length reads, tests/layering finds in the compiler's record.
#
#   tundrel_layer(synths DEPS platform JUCE audio_basics UI_DEPS ui)
#   tundrel_layer(app DEPS platform JUCE audio_formats LIBS PkgConfig::OPUS)
# EXCLUDE names subfolders whose sources belong to other targets.
set(TUNDREL_LAYER_COPY_PAD "_/_/_/_/_/_/_/_")

function(tundrel_layer name)
    cmake_parse_arguments(ARG "" "" "DEPS;JUCE;LIBS;EXCLUDE;UI_DEPS;UI_JUCE" ${ARGN})
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
    set(skipped ${ARG_EXCLUDE})
    _tundrel_library(${name} "${folder}" "${skipped}" "${ARG_DEPS}" "${ARG_JUCE}" "${ARG_LIBS}")

    set(window "${PROJECT_SOURCE_DIR}/src/window/${name}")
    if(IS_DIRECTORY "${window}")
        if(NOT ARG_UI_JUCE)
            set(ARG_UI_JUCE gui)
        endif()
        set(ui_deps ${name} ${ARG_UI_DEPS})
        _tundrel_library(${name}_ui "${window}" "" "${ui_deps}" "${ARG_UI_JUCE}" "")
    endif()
endfunction()

# One layer library and what tests/layering needs to know of it.
function(_tundrel_library name folder skipped deps juce libs)
    set(target tundrel_${name})
    # Every file of the folder but the skipped subfolders, linked into the library's copy of it.
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
    string(REGEX REPLACE "^src/" "" inside_src "${relative}")
    set(copy "${PROJECT_BINARY_DIR}/layer-sources/${name}/${TUNDREL_LAYER_COPY_PAD}/${inside_src}")
    file(REMOVE_RECURSE "${PROJECT_BINARY_DIR}/layer-sources/${name}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${folder}" "${folder}/*")
    foreach(subfolder IN LISTS skipped)
        list(FILTER files EXCLUDE REGEX "^${subfolder}/")
    endforeach()
    set(sources "")
    set(own_sources "")
    foreach(file IN LISTS files)
        get_filename_component(file_folder "${copy}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${file_folder}")
        file(CREATE_LINK "${folder}/${file}" "${copy}/${file}" SYMBOLIC)
        if(file MATCHES "\\.(cpp|c)$")
            list(APPEND sources "${copy}/${file}")
            list(APPEND own_sources "${folder}/${file}")
        endif()
    endforeach()
    file(MAKE_DIRECTORY "${copy}")
    if(NOT sources)
        # A layer that has only headers so far still links.
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}-empty.cpp")
        file(WRITE "${placeholder}" "// The ${name} layer has no sources yet.\n")
        set(sources "${placeholder}")
    endif()
    add_library(${target} STATIC ${sources})
    # The layer sees only its own folder and those of the layers it builds on, through a view of
    # src/ in the build tree (tundrel_layer_views), so an include of a layer above fails to compile.
    target_include_directories(${target} PRIVATE "${PROJECT_BINARY_DIR}/include-views/${name}")
    target_link_libraries(${target} PUBLIC tundrel_juce_settings ${libs})
    set(graph_deps ${deps})
    set(sees_gui FALSE)
    foreach(module IN LISTS juce)
        if(NOT TARGET tundrel_juce_${module})
            message(FATAL_ERROR "Layer ${name} names the JUCE library ${module}, which tundrel-juce.cmake does not build.")
        endif()
        target_link_libraries(${target} PUBLIC tundrel_juce_${module})
        list(APPEND graph_deps juce_${module})
        tundrel_links(tundrel_juce_${module} tundrel_juce_graphics names_gui)
        if(names_gui)
            set(sees_gui TRUE)
        endif()
    endforeach()
    if(NOT sees_gui)
        set_target_properties(${target} PROPERTIES TUNDREL_WITHOUT_GUI ON)
    endif()
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_SOURCES_${name} "${own_sources}")
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_DIRECTORY_${name} "${CMAKE_CURRENT_SOURCE_DIR}")
    foreach(dep IN LISTS deps)
        target_link_libraries(${target} PUBLIC tundrel_${dep})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY TUNDREL_LAYERS ${target})
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_DEPS_${name} "${graph_deps}")
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_FOLDER_${name} "${relative}")
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_SKIPPED_${name} "${skipped}")
endfunction()

# One GoogleTest executable per test folder, linked with the layer it checks; the
# tests of its window (tests/window/<name>/) are a second one, test-<name>-panels, linked with
# the layer's window library (<name>_ui) and UI_DEPS, so the first needs no GUI library.
# Both carry the label <name>.
#   tundrel_test(app DEPS app)
function(tundrel_test name)
    cmake_parse_arguments(ARG "GUI;PANELS" "TIMEOUT;SERIAL;CLIPBOARD;LIVE" "DEPS;LIBS;EXCLUDE;UI_DEPS" ${ARGN})
    if(ARG_PANELS)
        set(target test-${name}-panels)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/window/${name}/*.cpp")
    else()
        set(target test-${name})
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
        tundrel_test(${name} PANELS DEPS ${name}_ui ${ARG_UI_DEPS} LIBS ${ARG_LIBS} TIMEOUT ${ARG_TIMEOUT}
            SERIAL "${ARG_SERIAL}" CLIPBOARD "${ARG_CLIPBOARD}" LIVE "${ARG_LIVE}")
    endif()
    foreach(folder IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE tundrel_test_rig GTest::gtest_main ${ARG_LIBS})
    foreach(dep IN LISTS ARG_DEPS)
        target_link_libraries(${target} PRIVATE tundrel_${dep})
    endforeach()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    # SERIAL: a gtest filter of tests that must not share the machine with others
    # (live media in a browser process starts unreliably under a full parallel load).
    # CLIPBOARD: a gtest filter of tests that own and read the X clipboard, which every
    # test process on the one X server shares; they take turns.
    # LIVE: a gtest filter of tests that play or record real audio; they carry the label
    # live-audio beside the folder's, so `ctest -L live-audio` runs them alone.
    set(rest "")
    set(lists "")
    foreach(group SERIAL CLIPBOARD)
        if(NOT ARG_${group})
            continue()
        endif()
        if(group STREQUAL "SERIAL")
            set(extra RUN_SERIAL TRUE)
        else()
            set(extra RESOURCE_LOCK x-clipboard)
        endif()
        gtest_discover_tests(${target}
            TEST_FILTER "${ARG_${group}}"
            DISCOVERY_TIMEOUT 60
            DISCOVERY_MODE PRE_TEST
            TEST_LIST ${target}_${group}_tests
            PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       LABELS ${name}
                       ${extra}
                       ${TUNDREL_TEST_PROPERTIES})
        list(APPEND rest ${ARG_${group}})
        list(APPEND lists ${target}_${group}_tests)
    endforeach()
    if(rest)
        list(JOIN rest ":" excluded)
        set(filter TEST_FILTER "-${excluded}")
    else()
        set(filter "")
    endif()
    gtest_discover_tests(${target}
        ${filter}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        TEST_LIST ${target}_tests
        PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                   LABELS ${name}
                   ${TUNDREL_TEST_PROPERTIES})
    list(APPEND lists ${target}_tests)
    if(ARG_LIVE)
        # The tests are listed only when CTest runs, so the label is set then, by a script
        # CTest reads after the lists.
        string(REPLACE ":" ";" patterns "${ARG_LIVE}")
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}-live-audio.cmake")
        file(WRITE "${script}" "foreach(list IN ITEMS ${lists})\n  foreach(test IN LISTS \${list})\n")
        foreach(pattern IN LISTS patterns)
            string(REPLACE "." "\\." pattern "${pattern}")
            string(REPLACE "*" ".*" pattern "${pattern}")
            string(REPLACE "?" "." pattern "${pattern}")
            file(APPEND "${script}" "    if(test MATCHES [==[^${pattern}$]==])\n"
                 "      set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${name};live-audio\")\n    endif()\n")
        endforeach()
        file(APPEND "${script}" "  endforeach()\nendforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    endif()
endfunction()

# True in `result` when the target links `wanted`, directly or through others.
function(tundrel_links target wanted result)
    set(pending ${target})
    set(seen "")
    set(found FALSE)
    while(pending)
        list(POP_FRONT pending current)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
        if(NOT TARGET "${current}" OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${current}")
        if(current STREQUAL "${wanted}")
            set(found TRUE)
            break()
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        list(APPEND pending ${links})
    endwhile()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# True in `result` when the target sees JUCE's GUI headers: it links JUCE's graphics module,
# directly or through others, and does not carry TUNDREL_WITHOUT_GUI.
function(tundrel_sees_gui target result)
    tundrel_links(${target} tundrel_juce_graphics found)
    get_target_property(without ${target} TUNDREL_WITHOUT_GUI)
    if(without)
        set(found FALSE)
    endif()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# The target takes the precompiled header of gui_owner when it sees JUCE's GUI headers, else that
# of sound_owner.
function(tundrel_reuse_headers target sound_owner gui_owner)
    tundrel_sees_gui(${target} gui)
    if(gui)
        target_precompile_headers(${target} REUSE_FROM ${gui_owner})
    else()
        target_precompile_headers(${target} REUSE_FROM ${sound_owner})
    endif()
endfunction()

# Most of a layer source's compile time goes to reading JUCE's headers, so the layers share two
# precompiled headers of them, each made once by a library of its own with the flags of the
# layers over the platform layer: the layers without the GUI one without JUCE's GUI headers (whose
# colour constants would bring the GUI into them), the layers that see the GUI one with them. A
# layer with other flags (compile options of its own, or not over the platform layer, whose
# system libraries bring definitions) makes its own, of the modules it sees (juce_dsp left out:
# its SIMD overloads of jmin and jmax would meet code written without them). Called once every
# layer exists.
function(tundrel_layer_headers)
    set(sound <juce_audio_devices/juce_audio_devices.h> <juce_audio_formats/juce_audio_formats.h>
        <juce_data_structures/juce_data_structures.h>)
    set(gui ${sound} <juce_gui_extra/juce_gui_extra.h>)
    set(source "${PROJECT_BINARY_DIR}/layer-headers.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Compiles the layers' shared precompiled header; it holds no code.\n")
    add_library(tundrel_layer_headers STATIC "${source}")
    target_link_libraries(tundrel_layer_headers PRIVATE tundrel_juce_audio_devices tundrel_juce_data_structures
        tundrel_juce_audio_formats)
    add_library(tundrel_layer_gui_headers STATIC "${source}")
    target_link_libraries(tundrel_layer_gui_headers PRIVATE tundrel_juce)
    foreach(owner IN ITEMS tundrel_layer_headers tundrel_layer_gui_headers)
        # What the platform layer hands every layer above it, without building on it.
        target_compile_definitions(${owner} PRIVATE $<TARGET_PROPERTY:tundrel_platform,INTERFACE_COMPILE_DEFINITIONS>)
        target_compile_options(${owner} PRIVATE $<TARGET_PROPERTY:tundrel_platform,INTERFACE_COMPILE_OPTIONS>)
        target_include_directories(${owner} SYSTEM PRIVATE
            $<TARGET_PROPERTY:tundrel_platform,INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_precompile_headers(tundrel_layer_headers PRIVATE ${sound})
    target_precompile_headers(tundrel_layer_gui_headers PRIVATE ${gui})
    get_property(layers GLOBAL PROPERTY TUNDREL_LAYERS)
    get_property(juce_libraries GLOBAL PROPERTY TUNDREL_JUCE_LIBRARIES)
    foreach(target IN LISTS layers)
        tundrel_links(${target} tundrel_platform over_platform)
        get_target_property(own_options ${target} COMPILE_OPTIONS)
        if(own_options OR NOT over_platform)
            tundrel_sees_gui(${target} sees_gui)
            set(headers "")
            foreach(library IN LISTS juce_libraries)
                tundrel_links(${target} tundrel_juce_${library} links)
                get_property(modules GLOBAL PROPERTY TUNDREL_JUCE_MODULES_${library})
                foreach(module IN LISTS modules)
                    if(links AND NOT module STREQUAL "dsp" AND (sees_gui OR NOT module IN_LIST TUNDREL_JUCE_GUI_MODULES))
                        list(APPEND headers <juce_${module}/juce_${module}.h>)
                    endif()
                endforeach()
            endforeach()
            if(headers)
                target_precompile_headers(${target} PRIVATE ${headers})
            endif()
        else()
            tundrel_reuse_headers(${target} tundrel_layer_headers tundrel_layer_gui_headers)
        endif()
    endforeach()
endfunction()

# Every layer's view of src/ in the build tree: include-views/<layer>/<folder>/ holds links to
# the files and subfolders of the copies (layer-sources/) of the folders the layer may include
# from, its own and those of every layer its DEPS reach; the copies leave out the subfolders that
# belong to other targets (EXCLUDE). A header
# found there walks up only into the view or its own library's copy. Remade when a file comes or
# goes in a layer's folder. Called once every layer exists.
function(tundrel_layer_views)
    get_property(layers GLOBAL PROPERTY TUNDREL_LAYERS)
    set(views "${PROJECT_BINARY_DIR}/include-views")
    file(REMOVE_RECURSE "${views}")
    foreach(target IN LISTS layers)
        string(REGEX REPLACE "^tundrel_" "" name "${target}")
        # The layers reached through DEPS, this one first.
        set(reached "")
        set(pending ${name})
        while(pending)
            list(POP_FRONT pending current)
            if(current IN_LIST reached OR current MATCHES "^juce_")
                continue()
            endif()
            list(APPEND reached ${current})
            get_property(current_deps GLOBAL PROPERTY TUNDREL_LAYER_DEPS_${current})
            list(APPEND pending ${current_deps})
        endwhile()
        foreach(layer IN LISTS reached)
            get_property(folder GLOBAL PROPERTY TUNDREL_LAYER_FOLDER_${layer})
            string(REGEX REPLACE "^src/" "" relative "${folder}")
            set(copy "${PROJECT_BINARY_DIR}/layer-sources/${layer}/${TUNDREL_LAYER_COPY_PAD}/${relative}")
            file(GLOB entries LIST_DIRECTORIES true RELATIVE "${copy}" "${copy}/*")
            file(MAKE_DIRECTORY "${views}/${name}/${relative}")
            foreach(entry IN LISTS entries)
                file(CREATE_LINK "${copy}/${entry}" "${views}/${name}/${relative}/${entry}" SYMBOLIC)
            endforeach()
        endforeach()
        # What a folder's CMakeLists.txt set on one of its sources holds for its copy too.
        get_property(sources GLOBAL PROPERTY TUNDREL_LAYER_SOURCES_${name})
        get_property(directory GLOBAL PROPERTY TUNDREL_LAYER_DIRECTORY_${name})
        foreach(source IN LISTS sources)
            file(RELATIVE_PATH inside "${PROJECT_SOURCE_DIR}/src" "${source}")
            foreach(property IN ITEMS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                                      SKIP_PRECOMPILE_HEADERS)
                get_source_file_property(value "${source}" DIRECTORY "${directory}" ${property})
                if(value)
                    set_source_files_properties(
                        "${PROJECT_BINARY_DIR}/layer-sources/${name}/${TUNDREL_LAYER_COPY_PAD}/${inside}"
                        DIRECTORY "${directory}" PROPERTIES ${property} "${value}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
