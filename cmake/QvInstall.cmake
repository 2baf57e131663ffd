# The program folder a person runs from, laid out by `cmake --install build/default --prefix DIR`: the
# programs and libraries side by side (they find each other through the folder, RPATH $ORIGIN), SKIN/,
# Lang/, res/, the databases in data/, the drivers' stand-ins, QvCfg.ini (kept when already there), and
# the writable Backup, Log and temp folders. Tests, benchmarks and tools stay in the build tree.
set(qv_installed_programs QvMain qvmon QvCleaner QvCfg Renovo QvReport QvFileSecret QvKillProc
                          QvSysInfo)
set(qv_installed_libraries kiven qvCore qvopt qvheuren qvmonCtrl QvSysInfoCore ViZiv ZoZuzeDa)
foreach(target ${qv_installed_programs} ${qv_installed_libraries})
    if(TARGET ${target})
        install(TARGETS ${target} RUNTIME DESTINATION . LIBRARY DESTINATION .)
    endif()
endforeach()
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/SKIN ${CMAKE_BINARY_DIR}/bin/Lang DESTINATION .)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/res DESTINATION . OPTIONAL)
install(FILES ${CMAKE_BINARY_DIR}/bin/ZIDIZUR.SYS ${CMAKE_BINARY_DIR}/bin/ZaRizareViro.sys DESTINATION . OPTIONAL)
# The databases the suite ships are the demo's (the only ones it can make honestly).
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo/data/ DESTINATION data OPTIONAL)
install(DIRECTORY DESTINATION Backup)
install(DIRECTORY DESTINATION Log)
install(DIRECTORY DESTINATION temp)
