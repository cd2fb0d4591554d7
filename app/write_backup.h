// The window's backup before a write is the policy every front end shares.
#pragma once

#include "editing/write_backup.h"
