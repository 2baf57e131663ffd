# Usage: cmake -DLIBRARY=<path of libqvheuren.so> -P check_exports.cmake
# Fails unless HeuristicDetect is the one function the library defines in its dynamic symbol table.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(found OFF)
foreach(line ${lines})
    # "0000000000001234 T HeuristicDetect"
    if(line MATCHES " [TtWw] HeuristicDetect$")
        set(found ON)
    elseif(line MATCHES " [TtWwDdBbRrVv] ([^ ]+)$" AND NOT CMAKE_MATCH_1 MATCHES "^_(init|fini|edata|end)$|^__bss_start$")
        message(FATAL_ERROR "${LIBRARY} also exports ${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT found)
    message(FATAL_ERROR "${LIBRARY} does not export HeuristicDetect")
endif()
