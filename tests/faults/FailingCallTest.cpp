#include "FaultSupport.h"
