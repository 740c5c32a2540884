// Types shared by the display code.
#pragma once

typedef enum { FALSE = 0, TRUE = 1 } _BOOL;
