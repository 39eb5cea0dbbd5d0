#include "OldInterface.h"
