# Settings every target of the project links: warnings, Qt hygiene, sanitizers.
add_library(korvela_options INTERFACE)
target_compile_options(korvela_options INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Wshadow=local
    # Designated initializers that leave defaulted members out are intended.
    -Wno-missing-field-initializers)
target_compile_definitions(korvela_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_KEYWORDS)
if(KORVELA_SANITIZE)
    target_compile_options(korvela_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(korvela_options INTERFACE -fsanitize=address,undefined)
endif()

# Embeds a text file as a std::string_view constant, so the executable carries it.
function(korvela_embed_text out_cpp namespace symbol input)
    file(READ "${input}" KORVELA_EMBED_TEXT)
    string(FIND "${KORVELA_EMBED_TEXT}" ")korvela\"" delimiter_used)
    if(NOT delimiter_used EQUAL -1)
        message(FATAL_ERROR "${input} contains the raw string delimiter")
    endif()
    set(KORVELA_EMBED_NAMESPACE "${namespace}")
    set(KORVELA_EMBED_SYMBOL "${symbol}")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/embed_text.cpp.in" "${out_cpp}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
endfunction()
