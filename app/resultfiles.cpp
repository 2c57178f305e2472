#include "resultfiles.h"
