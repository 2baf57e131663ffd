// The engine library's version, which the main program's About box shows.
#include "support/version_stamp.h"

QV_VERSION_STAMP(QV_PRODUCT_VERSION, QV_SPECIAL_BUILD);
