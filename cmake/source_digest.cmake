# Writes a header defining NAME as the MD5 of the files' contents, one after the other; run at build time
# (cmake -DOUTPUT=... -DNAME=... -DFILES="a;b" -P source_digest.cmake), so the digest follows every edit.
# The header is rewritten only when the digest changed.
set(joined "")
foreach(file ${FILES})
    file(MD5 ${file} digest)
    string(APPEND joined ${digest})
endforeach()
string(MD5 digest "${joined}")
set(text "#pragma once\n#define ${NAME} \"${digest}\"\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUTPUT} "${text}")
