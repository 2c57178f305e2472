#include "realfft.h"
