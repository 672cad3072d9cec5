#include "ferrox/workbench/job.h"
