#include "signalutils.h"
