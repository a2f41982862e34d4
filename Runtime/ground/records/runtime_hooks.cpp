#include "ground/records/runtime_hooks.h"

namespace velm {

RuntimeHooks Hooks = {};

}  // namespace velm
