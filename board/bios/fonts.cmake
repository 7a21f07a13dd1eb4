# The video BIOS's fonts and the MCGA's default colours, taken at configure time from SeaBIOS's
# VGA BIOS as Debian's seabios package ships it (LGPL-3.0): the 8x8 and the 8x16 font of code
# page 437, and the 256 colours a mode set loads into the DAC, 6 bits a component. Each table
# is found by its first bytes; generated/vgatables.inc holds them as C++ arrays.
set(vgabios /usr/share/seabios/vgabios-stdvga.bin)
if(NOT EXISTS ${vgabios})
    message(FATAL_ERROR "no ${vgabios}: scripts/deps.sh installs Debian's seabios, whose fonts the board's BIOS takes")
endif()
file(READ ${vgabios} vgahex HEX)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vgabios})
# name, the table's first bytes (hex), a byte at the glyph or entry found, its size
function(vgatable name signature before size)
    string(FIND "${vgahex}" "${signature}" at)
    math(EXPR odd "${at} % 2")
    if(at LESS 0 OR odd)
        message(FATAL_ERROR "${vgabios}: no ${name} table")
    endif()
    math(EXPR start "${at} / 2 - ${before}")
    file(READ ${vgabios} bytes OFFSET ${start} LIMIT ${size} HEX)
    string(REGEX REPLACE "(..)" "0x\\1," list "${bytes}")
    set(${name} "${list}" PARENT_SCOPE)
endfunction()
# Each font by its 'A' (65 glyphs in), the colours by their first eight (the CGA's, then 16 greys
# and the hues).
vgatable(font8x8 "3078ccccfccccc00" 520 2048)
vgatable(font8x16 "000010386cc6c6fec6c6c6c600000000" 1040 4096)
vgatable(colours "00000000002a002a00002a2a2a00002a002a2a15002a2a2a" 0 768)
file(WRITE ${CMAKE_BINARY_DIR}/generated/vgatables.inc
    "// Generated from ${vgabios} by board/bios/fonts.cmake.\n"
    "const unsigned char font8x8[2048] = {${font8x8}};\n"
    "const unsigned char font8x16[4096] = {${font8x16}};\n"
    "const unsigned char defaultcolours[768] = {${colours}};\n")
