# The PDF report's faces: face 0 ("Noto Sans CJK JP") of Debian's Noto CJK collections,
# extracted into the resource folder at build time. The fonts are not committed.
set(KORVELA_NOTO_DIR "/usr/share/fonts/opentype/noto" CACHE PATH "Noto CJK collections")
# Debian's interpreter, which has fontTools; a user's own Python may not.
find_program(KORVELA_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KORVELA_FONT_PYTHON)
    find_program(KORVELA_FONT_PYTHON python3 REQUIRED)
endif()

set(KORVELA_FONT_DIR "${KORVELA_RESOURCE_DIR}/fonts")
set(korvela_fonts)
foreach(face Regular Bold)
    set(out "${KORVELA_FONT_DIR}/NotoSansCJKjp-${face}.otf")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${KORVELA_FONT_DIR}"
        COMMAND ${KORVELA_FONT_PYTHON} "${CMAKE_SOURCE_DIR}/scripts/extract_font.py"
                "${KORVELA_NOTO_DIR}/NotoSansCJK-${face}.ttc" 0 "${out}" "KORVELA Report Sans JP"
        DEPENDS "${KORVELA_NOTO_DIR}/NotoSansCJK-${face}.ttc" "${CMAKE_SOURCE_DIR}/scripts/extract_font.py"
        COMMENT "Extracting Noto Sans CJK JP ${face}"
        VERBATIM)
    list(APPEND korvela_fonts "${out}")
endforeach()
add_custom_target(korvela_report_fonts ALL DEPENDS ${korvela_fonts})
set(KORVELA_REPORT_FONTS ${korvela_fonts})
