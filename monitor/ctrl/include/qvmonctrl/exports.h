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

#ifdef __cplusplus
extern "C" {
#endif

#define QVMON_EXPORT __attribute__((visibility("default")))

QVMON_EXPORT int qvmon_start(const char* title);
QVMON_EXPORT int qvmon_stop(void);
QVMON_EXPORT int qvmon_pause(void);
QVMON_EXPORT int qvmon_repair(const char* path);
QVMON_EXPORT int qvmon_load_db(const char* path, int kind);
QVMON_EXPORT int qvmon_unload_db(void);
QVMON_EXPORT void qvmon_load_except_db(void);
QVMON_EXPORT int qvmon_except_add(const char* name, const char* path);
QVMON_EXPORT int qvregmon_start(void);
QVMON_EXPORT int qvregmon_stop(void);
QVMON_EXPORT int pt_load_db(const char* path, int kind);
QVMON_EXPORT int pt_start(void);
QVMON_EXPORT int pt_release(void);
QVMON_EXPORT int KivLoad(const char* path, int mode);
QVMON_EXPORT int KivBuild(void);
QVMON_EXPORT unsigned int KivScanOpt(unsigned int options);
QVMON_EXPORT int KivUnLoad(void);

#ifdef __cplusplus
}
#endif
