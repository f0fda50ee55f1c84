# Each folder under src/ is one static library, tundrel_<folder>, made of the
# .cpp files found in it. A folder names the layers it builds on with DEPS and the
# JUCE libraries it calls with JUCE (see tundrel-juce.cmake); a layer calls only
# into what it names (directly or through it), so the layers link in one pass, and
# tests/layering checks that, by symbols and by includes.
#
# A folder's panels/ subfolder is a library of its own, tundrel_<folder>_ui: the
# windows and components that show the layer. It builds on the layer itself and on
# UI_DEPS, and calls the JUCE libraries UI_JUCE (gui when not named), which the
# layer below it does without.
#
#   tundrel_layer(synths DEPS platform JUCE audio_basics UI_DEPS ui)
#   tundrel_layer(app DEPS platform JUCE audio_formats LIBS PkgConfig::OPUS)
# EXCLUDE names subfolders whose sources belong to other targets.
function(tundrel_layer name)
    cmake_parse_arguments(ARG "" "" "DEPS;JUCE;LIBS;EXCLUDE;UI_DEPS;UI_JUCE" ${ARGN})
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
    set(skipped panels ${ARG_EXCLUDE})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.c")
    foreach(subfolder IN LISTS skipped)
        list(FILTER sources EXCLUDE REGEX "^${folder}/${subfolder}/")
    endforeach()
    _tundrel_library(${name} "${folder}" "${skipped}" "${sources}" "${ARG_DEPS}" "${ARG_JUCE}" "${ARG_LIBS}")

    file(GLOB_RECURSE panel_sources CONFIGURE_DEPENDS "${folder}/panels/*.cpp")
    if(panel_sources OR IS_DIRECTORY "${folder}/panels")
        if(NOT ARG_UI_JUCE)
            set(ARG_UI_JUCE gui)
        endif()
        set(ui_deps ${name} ${ARG_UI_DEPS})
        _tundrel_library(${name}_ui "${folder}/panels" "" "${panel_sources}" "${ui_deps}" "${ARG_UI_JUCE}" "")
    endif()
endfunction()

# One layer library and what tests/layering needs to know of it.
function(_tundrel_library name folder skipped sources deps juce libs)
    set(target tundrel_${name})
    if(NOT sources)
        # A layer that has only headers so far still links.
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}-empty.cpp")
        file(WRITE "${placeholder}" "// The ${name} layer has no sources yet.\n")
        set(sources "${placeholder}")
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC tundrel_juce_settings ${libs})
    set(graph_deps ${deps})
    foreach(module IN LISTS juce)
        if(NOT TARGET tundrel_juce_${module})
            message(FATAL_ERROR "Layer ${name} names the JUCE library ${module}, which tundrel-juce.cmake does not build.")
        endif()
        target_link_libraries(${target} PUBLIC tundrel_juce_${module})
        list(APPEND graph_deps juce_${module})
    endforeach()
    foreach(dep IN LISTS deps)
        target_link_libraries(${target} PUBLIC tundrel_${dep})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY TUNDREL_LAYERS ${target})
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_DEPS_${name} "${graph_deps}")
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_FOLDER_${name} "${relative}")
    set_property(GLOBAL PROPERTY TUNDREL_LAYER_SKIPPED_${name} "${skipped}")
endfunction()

# One GoogleTest executable per test folder, linked with the layer it checks; the
# tests in its panels/ subfolder are a second one, test-<name>-panels, linked with
# the layer's panels (<name>_ui) and UI_DEPS, so the first needs no GUI library.
# Both carry the label <name>.
#   tundrel_test(app DEPS app)
function(tundrel_test name)
    cmake_parse_arguments(ARG "GUI;PANELS" "TIMEOUT;SERIAL;CLIPBOARD;LIVE" "DEPS;LIBS;EXCLUDE;UI_DEPS" ${ARGN})
    if(ARG_PANELS)
        set(target test-${name}-panels)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/panels/*.cpp")
    else()
        set(target test-${name})
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/panels/")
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
                       ${extra})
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
                   LABELS ${name})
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
