// The steps nobody has built yet. Each answers NotBuilt, which the caller notes in the scan log; the scan
// goes on as if the step had found nothing. Building a step means deleting it here and defining it where
// its work is done (see steps.h).

#include "steps.h"
