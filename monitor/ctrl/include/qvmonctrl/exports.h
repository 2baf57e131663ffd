#pragma once

// The exported interface of libqvmonCtrl.so: plain C functions over the one monitor controller of the
// library (see controller.h), built at the first call and destroyed when the library is unloaded.
//
//     qvmon_load_db("data/qvuser.qvd", 0);          // 0 loaded, 1 failed
//     KivLoad("data/qvavusercdb.qvd", 101);
//     KivBuild();
//     KivScanOpt(96);
//     qvmon_start("qvmon");                          // notices go to the window titled "qvmon"
//     ...
//     qvmon_unload_db();
//     qvmon_stop();
//
// Texts are 8-bit code page 949; paths of databases are host paths, paths of files of the target Windows
// paths. No export throws: a failure inside returns the export's failure value (1, or -1 where 1 means
// success).

#include "support/export.h"

#ifdef __cplusplus
extern "C" {
#endif

QV_VISIBLE int qvmon_start(const char* title);
QV_VISIBLE int qvmon_stop(void);
QV_VISIBLE int qvmon_pause(void);
QV_VISIBLE int qvmon_repair(const char* path);
QV_VISIBLE int qvmon_load_db(const char* path, int kind);
QV_VISIBLE int qvmon_unload_db(void);
QV_VISIBLE void qvmon_load_except_db(void);
QV_VISIBLE int qvmon_except_add(const char* name, const char* path);
QV_VISIBLE int qvregmon_start(void);
QV_VISIBLE int qvregmon_stop(void);
QV_VISIBLE int pt_load_db(const char* path, int kind);
QV_VISIBLE int pt_start(void);
QV_VISIBLE int pt_release(void);
QV_VISIBLE int KivLoad(const char* path, int mode);
QV_VISIBLE int KivBuild(void);
QV_VISIBLE unsigned int KivScanOpt(unsigned int options);
QV_VISIBLE int KivUnLoad(void);

#ifdef __cplusplus
}
#endif
