#include "Throwing.h"
