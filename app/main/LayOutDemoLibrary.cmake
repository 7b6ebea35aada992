# Lays out the bundled demo games as a games folder the library reads: one folder per
# system (named as the library names them) holding that system's demo, and the
# project's stand-in firmware for those demos in one folder, <build>/games/bios (the run
# command passes it as --fallback-bios). Run with -DGAMES=<build>/games -DBUILD=<build>;
# demos not built (missing tools) are left out.
set(pairs nes:nes gb:gb sfc:snes sms:mastersystem gg:gamegear md:megadrive gba:gba a26:atari2600 pce:pcengine wsc:wonderswancolor z5:zcode tap:zxspectrum vb:virtualboy mgw:gameandwatch o:atarilynx dsk:apple2 ccc:coco cpr:gx4000 vec:vectrex int:intellivision ngc:ngpc ssd:bbcmicro prg:c64 adf:amiga xdf:x68000 p8:pico8 jag:atarijaguar bin:odyssey2)
foreach(pair ${pairs})
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 extension)
  list(GET parts 1 folder)
  if(EXISTS ${GAMES}/vantile-demo.${extension})
    file(MAKE_DIRECTORY ${GAMES}/library/${folder})
    file(COPY_FILE ${GAMES}/vantile-demo.${extension} "${GAMES}/library/${folder}/Vantile Demo.${extension}"
         ONLY_IF_DIFFERENT)
  endif()
endforeach()
# Demos whose extension another system's demo already uses carry their system in the name.
foreach(pair vantile-demo-cpc.dsk:amstradcpc vantile-demo-archimedes.adf:archimedes vantile-demo-vic20.prg:vic20 vantile-demo-pet.prg:pet vantile-demo-plus4.prg:plus4)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 file)
  list(GET parts 1 folder)
  if(EXISTS ${GAMES}/${file})
    get_filename_component(extension ${file} LAST_EXT)
    file(MAKE_DIRECTORY ${GAMES}/library/${folder})
    file(COPY_FILE ${GAMES}/${file} "${GAMES}/library/${folder}/Vantile Demo${extension}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
# The Saturn demo disc: its image beside a cue sheet that names it.
if(EXISTS ${GAMES}/vantile-demo-saturn.iso)
  file(MAKE_DIRECTORY ${GAMES}/library/saturn)
  file(COPY_FILE ${GAMES}/vantile-demo-saturn.iso "${GAMES}/library/saturn/Vantile Demo.iso" ONLY_IF_DIFFERENT)
  file(WRITE "${GAMES}/library/saturn/Vantile Demo.cue"
       "FILE \"Vantile Demo.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n")
endif()
# The CD-i demo disc: its image beside a cue sheet that names it.
if(EXISTS ${GAMES}/vantile-demo-cdi.bin)
  file(MAKE_DIRECTORY ${GAMES}/library/cdi)
  file(COPY_FILE ${GAMES}/vantile-demo-cdi.bin "${GAMES}/library/cdi/Vantile Demo.bin" ONLY_IF_DIFFERENT)
  file(WRITE "${GAMES}/library/cdi/Vantile Demo.cue"
       "FILE \"Vantile Demo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n")
endif()

# The stand-ins, gathered from the folders their builds write them to. Names do not
# clash between systems; the X68000's are also asked for as x68000/NAME.
foreach(folder firmware/amiga firmware/apple2 firmware/archimedes firmware/bbcmicro firmware/c64 firmware/cdi
               firmware/pet firmware/plus4 firmware/vic20 firmware/saturn bios/x68000 systems/coco/bios
               systems/intellivision/bios systems/vectrex/bios systems/zxspectrum/bios
               systems/amstradcpc/programs/cpc-bios games/odyssey2-bios)
  if(IS_DIRECTORY ${BUILD}/${folder})
    file(GLOB files ${BUILD}/${folder}/*)
    foreach(f ${files})
      if(NOT IS_DIRECTORY ${f})
        get_filename_component(name ${f} NAME)
        file(MAKE_DIRECTORY ${GAMES}/bios)
        file(COPY_FILE ${f} ${GAMES}/bios/${name} ONLY_IF_DIFFERENT)
      endif()
    endforeach()
  endif()
endforeach()
