# GUI pictures: PNG decode and encode, Lanczos resampling. Knows no GUI toolkit (the art program uses it).
find_package(PNG REQUIRED)
add_library(vrk-gui-image STATIC src/gui/png_codec.cpp src/gui/png_chunks.cpp src/gui/lanczos.cpp)
target_include_directories(vrk-gui-image PUBLIC include)
target_link_libraries(vrk-gui-image PUBLIC PNG::PNG)
set_target_properties(vrk-gui-image PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

kuv_add_test(vrk_gui_image_tests
  SOURCES tests/gui/png_codec_test.cpp tests/gui/lanczos_test.cpp
  LIBS vrk-gui-image)

# The GUI library of the product family: toolkit glue, fonts, image helpers, knob widgets, About.
# Dear ImGui comes from Debian's static libimgui (OpenGL 3 backend and FreeType builder inside);
# its symbols stay inside whatever module links it.
find_package(Freetype REQUIRED)
find_package(OpenGL REQUIRED)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY NAMES libimgui.a REQUIRED)
find_library(STB_LIBRARY NAMES libstb.a REQUIRED)
set(KUV_FONT_ROUNDO /usr/share/fonts/opentype/dosis/Dosis-Medium.otf)
set(KUV_FONT_TEKO /usr/share/fonts/opentype/yanone-kaffeesatz/YanoneKaffeesatz-Bold.otf)
set(KUV_FONT_TEKO_SEMI /usr/share/fonts/opentype/yanone-kaffeesatz/YanoneKaffeesatz-SemiBold.otf)
set(KUV_FONT_DEJAVU /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(KUV_ART_DIR ${CMAKE_BINARY_DIR}/art)

add_library(vrk-gui STATIC
  src/gui/colour.cpp
  src/gui/embedded_fonts.cpp
  src/gui/embedded_knobs.cpp
  src/gui/font_definitions.cpp
  src/gui/fonts.cpp
  src/gui/gl_backend.cpp
  src/gui/gui_context.cpp
  src/gui/headless_backend.cpp
  src/gui/interact.cpp
  src/gui/literal_text.cpp
  src/gui/knob_widgets.cpp
  src/gui/about_window.cpp
  src/gui/unit_painter.cpp
  src/gui/url_opener.cpp
)
target_include_directories(vrk-gui PUBLIC include)
target_include_directories(vrk-gui SYSTEM PUBLIC ${IMGUI_INCLUDE_DIR})
target_link_libraries(vrk-gui PUBLIC vrk-gui-image pfw_core ${IMGUI_LIBRARY} ${STB_LIBRARY} Freetype::Freetype
                      OpenGL::GL ${CMAKE_DL_LIBS})
target_link_options(vrk-gui INTERFACE "LINKER:--exclude-libs,libimgui.a:libstb.a")
set_target_properties(vrk-gui PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(vrk-gui PRIVATE
  KUV_FONT_ROUNDO="${KUV_FONT_ROUNDO}" KUV_FONT_TEKO="${KUV_FONT_TEKO}"
  KUV_FONT_TEKO_SEMI="${KUV_FONT_TEKO_SEMI}" KUV_FONT_DEJAVU="${KUV_FONT_DEJAVU}"
  KUV_ART_DIR="${KUV_ART_DIR}")
set_source_files_properties(src/gui/embedded_fonts.cpp PROPERTIES OBJECT_DEPENDS
  "${KUV_FONT_ROUNDO};${KUV_FONT_TEKO};${KUV_FONT_TEKO_SEMI};${KUV_FONT_DEJAVU}")
set(knob_pictures)
foreach(name level range fine desp mix)
  list(APPEND knob_pictures ${KUV_ART_DIR}/kuv-knob-${name}.png)
endforeach()
list(APPEND knob_pictures ${KUV_ART_DIR}/kuv-power.png)
set_source_files_properties(src/gui/embedded_knobs.cpp PROPERTIES OBJECT_DEPENDS "${knob_pictures}")
add_dependencies(vrk-gui panel-art-pictures)

# The fonts' licences travel with the module: copied into <build>/licenses here, installed beside
# the module by the module's own install step (KUV_MODULE_LICENSES lists them).
foreach(pkg fonts-dosis fonts-yanone-kaffeesatz fonts-dejavu-core)
  configure_file(/usr/share/doc/${pkg}/copyright ${CMAKE_BINARY_DIR}/licenses/${pkg}.txt COPYONLY)
  set_property(GLOBAL APPEND PROPERTY KUV_MODULE_LICENSES ${CMAKE_BINARY_DIR}/licenses/${pkg}.txt)
endforeach()

kuv_add_test(vrk_gui_tests
  SOURCES
    tests/gui/gui_test_support.cpp
    tests/gui/fonts_test.cpp
    tests/gui/input_test.cpp
    tests/gui/image_helpers_test.cpp
    tests/gui/knob_widgets_test.cpp
    tests/gui/about_window_test.cpp
    tests/gui/url_opener_test.cpp
  LIBS vrk-gui)
target_compile_definitions(vrk_gui_tests PRIVATE KUV_ART_DIR="${KUV_ART_DIR}")

# A module linking the GUI library exports only its own entry: no toolkit, stb or library symbols.
add_library(vrk_gui_symbol_probe MODULE tests/gui/symbol_probe.cpp)
target_link_libraries(vrk_gui_symbol_probe PRIVATE vrk-gui)
set_target_properties(vrk_gui_symbol_probe PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_test(NAME vrk_gui_exports_nothing
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/check_exports.sh $<TARGET_FILE:vrk_gui_symbol_probe> kuv_symbol_probe)

if(KUV_BENCHMARKS)
  add_executable(vrk_gui_bench bench/gui_image_bench.cpp)
  target_link_libraries(vrk_gui_bench PRIVATE vrk-gui-image benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(vrk_gui_bench PRIVATE KUV_ART_DIR="${KUV_ART_DIR}")
  add_dependencies(vrk_gui_bench panel-art-pictures)
endif()

# The preset bar: drawing only; every action is the preset browser's.
add_library(vrk_preset_bar STATIC src/gui/preset_bar.cpp)
target_link_libraries(vrk_preset_bar PUBLIC vrk_preset_browser vrk-gui)
set_target_properties(vrk_preset_bar PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
kuv_add_test(vrk_preset_bar_tests
  SOURCES tests/gui/preset_bar_test.cpp tests/gui/gui_test_support.cpp tests/preset/preset_fixture.cpp
  LIBS vrk_preset_bar vrk_h47_factory_presets fmt::fmt)
target_include_directories(vrk_preset_bar_tests PRIVATE tests/preset)
target_compile_definitions(vrk_preset_bar_tests PRIVATE VRK_H47_PLUGIN_ID="${VRK_H47_PLUGIN_ID}")
