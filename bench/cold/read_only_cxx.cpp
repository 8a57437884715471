// A cold start's floor for a C++ host: the two files of the installation,
// named on the command line, read whole through the C++ library, so that the
// process loads the same runtime as the module (libstdc++, libgcc_s, libm),
// whose own load is a third of a host's start.
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool ReadWhole(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return ReadWhole(argv[1]) && ReadWhole(argv[2]) ? 0 : 1;
}
