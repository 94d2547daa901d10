#include "recast/recast.h"

#include <cstdio>

namespace volmar::recast {

int runRecast(const std::string&) {
  std::printf("Usage: RECAST old_profile_filename new_profile_filename\n");
  return 0;
}

}  // namespace volmar::recast
