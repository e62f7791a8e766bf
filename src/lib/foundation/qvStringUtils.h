#pragma once
// The text toolbox: every member of the qvStringUtils namespace, in one include.

#include "foundation/qvStringCompare.h"
#include "foundation/qvStringEscape.h"
#include "foundation/qvStringNumbers.h"
#include "foundation/qvStringSplit.h"
#include "foundation/qvStringAddress.h"
