#include <cstdio>

int main() {
  std::printf("Usage: RECAST old_profile_filename new_profile_filename\n");
  return 0;
}
