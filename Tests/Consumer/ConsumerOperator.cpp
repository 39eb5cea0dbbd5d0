#include "ConsumerOperator.h"
