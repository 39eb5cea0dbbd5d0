#include "ThrowingOperator.h"
