// The lock annotations and annotated locks (port/locking.h), by the name that the layers above
// the operating-system layer include.
#pragma once

#include "port/locking.h"
