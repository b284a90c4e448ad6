#include "editmesh/mesh.h"
