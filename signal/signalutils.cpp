/*
 * Defines the defaulted constructor of a class without data members.
 */
#include "signalutils.h"

PembClasses::PembClasses() = default;
