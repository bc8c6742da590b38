#include "notes/composer/dictation_binding.h"
