#include "sessionrules.h"
